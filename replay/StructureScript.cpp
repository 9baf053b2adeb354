/*
 * Reads and checks a run's structure files before anything is created from them. ReadStructure
 * first reads every file the structure manifest lists, refusing links, files over the size cap and
 * files whose SHA-256 differs. Only when all files pass does it judge them. JudgeFile splits each
 * text with SplitStructureFile's client rules, matches the fixed head and tail lines, and checks
 * each SET-of-session and CREATE pair in between. CreateJudge parses one CREATE, strips database
 * qualifiers and records the DEFINER and event-state offsets that WithCurrentUser and Disabled
 * rewrite later. Problems are gathered per file and thrown together as one StructureRefused.
 */
#include "replay/StructureScript.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "access/CharsetCodec.h"
#include "platform/AppPaths.h"
#include "platform/AsciiText.h"
#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "replay/ByteSource.h"
#include "replay/SqlWords.h"
#include "replay/StatementKind.h"
#include "run/StructureFiles.h"
#include "runfiles/Sha256.h"
#include "sealed/Format.h"

namespace restore {
namespace {

using runfiles::StructureKind;

// Far above any shop's structure; a larger file is not one the dump wrote.
constexpr uintmax_t kLargestStructureFile = 256u << 20;

// An error from symlink_status, such as a missing path, gives a status that is not a link, so this
// returns false and leaves the later checks to report the path.
bool IsLink(const std::string& path) {
  std::error_code e;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::NativePath(path), e));
}

// A refusal of one statement: "<file>, line 12: "CREATE …": why".
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A refusal that names its line already.
class LineRefusal : public Refusal {
 public:
  using Refusal::Refusal;
};

// Charsets whose name starts with "utf8" (utf8, utf8mb3, utf8mb4) and ascii are returned
// unchanged. Any other is decoded through its codec to UTF-16 and re-encoded as UTF-8, so the name
// compares with the manifest's UTF-8 names.
std::string Utf8Name(const std::string& bytes, const std::string& charset) {
  if (charset.rfind("utf8", 0) == 0 || charset == "ascii") return bytes;
  return platform::Utf16ToUtf8(db::TCharsetCodec(charset).Decode(bytes));
}

// A byte range of the CREATE's text to erase: a database qualifier with its dot.
struct Edit {
  size_t at, length;
};

// Judges one CREATE and makes it ready to send.
class CreateJudge {
 public:
  // Holds references only and gathers edits_ as it parses, so each CREATE needs a fresh judge;
  // JudgeFile makes one per statement.
  CreateJudge(const runfiles::Manifest& manifest, const runfiles::StructureManifest& structure, const std::string& file,
              const ObjectSession& session)
      : manifest_(manifest), structure_(structure), file_(file), session_(session) {}

  // Walks the clauses in the order the server prints them: CREATE [ALGORITHM=x] [DEFINER=a@h] [SQL
  // SECURITY x] [AGGREGATE] kind name. Anything out of that order fails on a later keyword.
  StructureStatement Judge(std::string_view text) {
    SqlWords w(text);
    StructureStatement s;
    s.file = file_;
    s.session = session_;
    if (!w.Keyword("CREATE")) throw Refusal("not a CREATE statement");
    if (w.Keyword("OR")) throw Refusal("CREATE OR REPLACE is not what the backup writes");
    if (w.Keyword("ALGORITHM") && (!w.Take('=') || w.Word().empty())) throw Refusal("a malformed ALGORITHM");
    // Taken before DEFINER so that definerAt..definerLength covers the whole clause up to the next
    // word, which is what WithCurrentUser replaces.
    const size_t definerAt = w.Position();
    if (w.Keyword("DEFINER")) {
      if (!w.Take('=')) throw Refusal("a malformed DEFINER");
      const size_t accountAt = w.Position();
      // Both CURRENT_USER and CURRENT_USER() are accepted; an opening bracket without its closing
      // one is refused.
      if (w.Keyword("CURRENT_USER")) {
        if (w.Take('(') && !w.Take(')')) throw Refusal("a malformed DEFINER");
      } else if (!w.Name() || !w.Take('@') || !w.Name()) {
        throw Refusal("a malformed DEFINER");
      }
      s.definerAt = definerAt;
      s.definerLength = w.Position() - definerAt;
      s.definer = std::string(WithoutTerminator(text.substr(accountAt, w.Position() - accountAt)));
    }
    if (w.Keyword("SQL") && (!w.Keyword("SECURITY") || w.Word().empty())) throw Refusal("a malformed SQL SECURITY");
    const bool aggregate = w.Keyword("AGGREGATE");
    s.kind = Kind(w);
    if (aggregate && s.kind != StructureKind::Function)
      throw Refusal("AGGREGATE before something else than a function");
    if (w.Keyword("IF")) throw Refusal("IF NOT EXISTS is not what the backup writes");
    s.name = QualifiedName(w);
    // The object must be listed under this kind and name and also in this very file; one listed in
    // another file is refused.
    const runfiles::StructureObject* listed = structure_.Find(s.kind, s.name);
    if (!listed || listed->file != file_)
      throw Refusal(std::string("the run lists no ") + runfiles::ToText(s.kind) + " " + s.name + " in this file");
    s.status = listed->status;
    // A table must go straight to its column list, so CREATE TABLE … LIKE or … AS SELECT are
    // refused.
    if (s.kind == StructureKind::Table && !w.At('(')) throw Refusal("a table is created from its column list only");
    if (s.kind == StructureKind::Trigger) {
      if (!w.Keyword("BEFORE") && !w.Keyword("AFTER")) throw Refusal("a malformed trigger");
      if (!w.Keyword("INSERT") && !w.Keyword("UPDATE") && !w.Keyword("DELETE")) throw Refusal("a malformed trigger");
      if (!w.Keyword("ON")) throw Refusal("a malformed trigger");
      const std::string table = QualifiedName(w);
      // The trigger's table only has to be listed, in any file. Its qualifier, if any, is erased
      // like the trigger's own.
      if (!structure_.Find(StructureKind::Table, table)) throw Refusal("a trigger on a table the run does not list");
    }
    std::string create(text);
    // Edits are erased from the last to the first so earlier offsets stay valid. For edits at 13
    // and 40, each 7 bytes long, erasing at 40 first leaves 13 unchanged. definerAt lies before
    // every qualifier, so it is unaffected.
    for (auto e = edits_.rbegin(); e != edits_.rend(); ++e) create.erase(e->at, e->length);
    s.create = std::move(create);
    // Runs on the edited text, so eventStateAt is an offset in create.
    if (s.kind == StructureKind::Event) FindEventState(s);
    return s;
  }

 private:
  StructureKind Kind(SqlWords& w) {
    const std::pair<const char*, StructureKind> kinds[] = {
        {"TABLE", StructureKind::Table},         {"VIEW", StructureKind::View},
        {"PROCEDURE", StructureKind::Procedure}, {"FUNCTION", StructureKind::Function},
        {"TRIGGER", StructureKind::Trigger},     {"EVENT", StructureKind::Event}};
    // The first keyword that matches wins; none of the six gives a refusal.
    for (const auto& [word, kind] : kinds)
      if (w.Keyword(word)) return kind;
    throw Refusal("not a CREATE of a table, view, routine, trigger or event");
  }

  // A name, unqualified or qualified with the recorded database (that qualifier is taken out,
  // so the object lands in the database restored into).
  std::string QualifiedName(SqlWords& w) {
    // For "`shop`.`orders`" with shop as the recorded database, the edit spans "`shop`." and the
    // result is "orders". A qualifier naming any other database is refused.
    const size_t at = w.Position();
    std::optional<std::string> first = w.Name();
    if (!first) throw Refusal("no name");
    if (!w.Take('.')) return Utf8Name(*first, session_.characterSetClient);
    if (Utf8Name(*first, session_.characterSetClient) != manifest_.database)
      throw Refusal("a name of another database");
    edits_.push_back({at, w.Position() - at});
    std::optional<std::string> second = w.Name();
    if (!second) throw Refusal("no name");
    return Utf8Name(*second, session_.characterSetClient);
  }

  // The event's state, which SHOW CREATE EVENT writes after ON COMPLETION [NOT] PRESERVE.
  static void FindEventState(StructureStatement& s) {
    const size_t completion = s.create.find("ON COMPLETION ");
    // The search for "PRESERVE " covers both ON COMPLETION PRESERVE and ON COMPLETION NOT
    // PRESERVE.
    const size_t preserve = completion == std::string::npos ? completion : s.create.find("PRESERVE ", completion);
    if (preserve == std::string::npos) throw Refusal("an event without its state after ON COMPLETION");
    // 9 is the length of "PRESERVE ", so at is the first byte of the state.
    const size_t at = preserve + 9;
    // "DISABLE ON SLAVE" is tried before "DISABLE", so the longer form is matched whole rather
    // than as its prefix.
    for (const char* state : {"DISABLE ON SLAVE", "ENABLE", "DISABLE"})
      if (s.create.compare(at, std::string_view(state).size(), state) == 0) {
        s.eventState = state;
        s.eventStateAt = at;
        return;
      }
    throw Refusal("an event without its state after ON COMPLETION");
  }

  const runfiles::Manifest& manifest_;
  const runfiles::StructureManifest& structure_;
  const std::string& file_;
  const ObjectSession& session_;
  std::vector<Edit> edits_;
};

std::string Excerpted(std::string_view text) {
  std::string e;
  // At most 60 bytes, with CR, LF and tab turned into blanks so the excerpt stays on one line of a
  // message.
  for (char c : text.substr(0, 60)) e += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  return e;
}

// Judges a whole file and appends its objects.
void JudgeFile(std::string_view text, const std::string& file, const runfiles::Manifest& manifest,
               const runfiles::StructureManifest& structure, std::vector<StructureStatement>& out) {
  // Group 4 is the optional TIME_ZONE part and group 5 its value. An unmatched group 5 yields an
  // empty string.
  static const std::regex kObjectSession(
      "SET CHARACTER_SET_CLIENT=(\\w+), COLLATION_CONNECTION=(\\w+), SQL_MODE='([A-Za-z0-9_,]*)'"
      "(, TIME_ZONE='([A-Za-z0-9_+:/-]+)')?");
  // Only the events file carries the time-zone head and tail lines and a TIME_ZONE in each SET.
  const bool events = file == std::string(runfiles::kStructureFolderName) + "/" + run::kEventsFileName;
  std::vector<std::string_view> head = {WithoutTerminator(run::kStructureSaveLine)};
  std::vector<std::string_view> tail = {WithoutTerminator(run::kStructureRestoreLine)};
  if (events) {
    head.push_back(WithoutTerminator(run::kStructureSaveTimeZoneLine));
    tail.push_back(WithoutTerminator(run::kStructureRestoreTimeZoneLine));
  }
  const std::vector<SplitStatement> statements = SplitStructureFile(text);
  size_t i = 0;
  auto refuse = [&](const SplitStatement& s, const std::string& why) {
    throw LineRefusal("line " + std::to_string(s.line) + ": \"" + Excerpted(s.text) + "\": " + why);
  };
  if (statements.empty()) throw Refusal("the file is empty");
  for (std::string_view h : head) {
    if (i >= statements.size() || statements[i].text != h)
      refuse(statements[std::min(i, statements.size() - 1)], "not the line that opens a structure file");
    ++i;
  }
  std::set<std::pair<StructureKind, std::string>> seen;
  // Each pass takes one SET and the CREATE after it, until the first tail line.
  while (i < statements.size() && statements[i].text != tail[0]) {
    const SplitStatement& set = statements[i];
    std::smatch m;
    const std::string setText(set.text);
    // A TIME_ZONE is required exactly in the events file and refused in any other.
    if (!std::regex_match(setText, m, kObjectSession) || m[4].matched != events)
      refuse(set, "not the session of an object as the backup writes it");
    ObjectSession session{m[1], m[2], m[3], m[5]};
    // A non-empty text from UnsafeCharset refuses the object, with that text as the reason.
    if (const std::string unsafe = UnsafeCharset(session.characterSetClient); !unsafe.empty()) refuse(set, unsafe);
    if (++i >= statements.size()) refuse(set, "the file ends before the object it sets up");
    const SplitStatement& create = statements[i++];
    // A CREATE not ended by its delimiter is the last statement of a cut file.
    if (!create.delimited) refuse(create, "the file is cut short");
    try {
      StructureStatement s = CreateJudge(manifest, structure, file, session).Judge(create.text);
      s.line = create.line;
      // Duplicates are keyed on kind and name, so a table and a view with the same name are both
      // allowed.
      if (!seen.insert({s.kind, s.name}).second) refuse(create, "the object is created twice");
      out.push_back(std::move(s));
    } catch (const LineRefusal&) {
      throw;
    } catch (const Refusal& r) {
      refuse(create, r.what());
    }
  }
  for (std::string_view t : tail) {
    if (i >= statements.size()) throw Refusal("the file is cut short (its closing lines are missing)");
    if (statements[i].text != t) refuse(statements[i], "not the line that closes a structure file");
    ++i;
  }
  // Nothing may follow the closing lines.
  if (i < statements.size()) refuse(statements[i], "something after the closing lines");
}

// The file's content, decrypted when key is given (the file of an encrypted copy).
std::string ReadWhole(const std::string& path, const sealed::PrivateKey* key) {
  std::error_code e;
  // The size check comes before any read, so no more than the cap is ever held. With a key it
  // applies to the stored, encrypted file.
  const uintmax_t size = std::filesystem::file_size(platform::NativePath(path), e);
  if (e) throw std::runtime_error("the file is missing");
  if (size > kLargestStructureFile) throw std::runtime_error("larger than any structure file the backup writes");
  const std::unique_ptr<ByteSource> source = OpenScript(path, key);
  std::string text;
  char block[65536];
  // Reads until the source returns 0 bytes.
  for (size_t n; (n = source->Read(block, sizeof block)) > 0;) text.append(block, n);
  return text;
}

}  // namespace

std::string StructureStatement::WithCurrentUser() const {
  std::string s = create;
  // "CREATE DEFINER=`u`@`h` VIEW v …" becomes "CREATE DEFINER=CURRENT_USER VIEW v …".
  if (definerLength) s.replace(definerAt, definerLength, "DEFINER=CURRENT_USER ");
  return s;
}

std::string StructureStatement::Disabled(bool currentUser) const {
  std::string s = create;
  // The state comes after the DEFINER clause, so it is replaced first. Replacing "ENABLE" (6
  // bytes) with "DISABLE" (7) then leaves definerAt still valid; the other order would shift
  // eventStateAt.
  if (!eventState.empty()) s.replace(eventStateAt, eventState.size(), "DISABLE");
  if (currentUser && definerLength) s.replace(definerAt, definerLength, "DEFINER=CURRENT_USER ");
  return s;
}

static std::string ProblemsText(const std::vector<FolderProblem>& problems) {
  std::string text = "the structure is refused, nothing was created:";
  for (const FolderProblem& p : problems) text += " " + p.file + ": " + p.message + ";";
  // Drops the ';' after the last problem.
  text.pop_back();
  return text;
}

StructureRefused::StructureRefused(std::vector<FolderProblem> list)
    : std::runtime_error(ProblemsText(list)), problems(std::move(list)) {}

// Leading blanks are skipped and counted for line numbers. A statement keeps any comments before
// its first byte, and its text ends before the delimiter.
std::vector<SplitStatement> SplitStructureFile(std::string_view text) {
  std::vector<SplitStatement> out;
  std::string delimiter = ";";
  size_t pos = 0;
  uint64_t line = 1;
  auto advance = [&](size_t to) {
    for (; pos < to; ++pos)
      if (text[pos] == '\n') ++line;
  };
  while (true) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
      advance(pos + 1);
    if (pos >= text.size()) break;
    // The client's own command, a line of its own.
    if (text.size() - pos > 10 && platform::SameTextAscii(text.substr(pos, 10), "DELIMITER ")) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view word = text.substr(pos + 10, end - pos - 10);
      while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.remove_suffix(1);
      delimiter = std::string(word);
      advance(end);
      if (delimiter.empty()) delimiter = ";";
      continue;
    }
    const size_t start = pos;
    const uint64_t startLine = line;
    char quote = 0;
    bool found = false;
    size_t i = pos;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quote) {
        // Inside '…' and "…" a backslash makes the loop skip the next byte; inside `…` it does
        // not. A doubled quote closes the quote and opens it again, so it needs no case of its
        // own.
        if (c == '\\' && quote != '`')
          ++i;
        else if (c == quote)
          quote = 0;
        continue;
      }
      if (c == '\'' || c == '"' || c == '`') {
        quote = c;
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        const size_t close = text.find("*/", i + 2);
        i = close == std::string_view::npos ? text.size() : close + 1;
      } else if (c == '#' || (c == '-' && text.substr(i, 3) == "-- ")) {
        const size_t close = text.find('\n', i);
        i = close == std::string_view::npos ? text.size() : close;
      } else if (text.compare(i, delimiter.size(), delimiter) == 0) {
        found = true;
        break;
      }
    }
    // A backslash on the last byte can push i one past the end, so it is clamped.
    const size_t end = std::min(i, text.size());
    out.push_back({text.substr(start, end - start), startLine, found});
    // Moves past the delimiter or, for an undelimited last statement, to the end of the text.
    advance(found ? end + delimiter.size() : text.size());
  }
  return out;
}

std::vector<StructureStatement> ReadStructure(const std::string& runFolder, const runfiles::Manifest& manifest,
                                              const sealed::PrivateKey* key) {
  // A manifest without structure JSON means no structure was recorded, so nothing is returned.
  if (manifest.structureJson.empty()) return {};
  const runfiles::StructureManifest structure =
      runfiles::ParseStructure(manifest.structureJson, runfiles::ManifestPath(runFolder));
  std::vector<FolderProblem> problems;
  std::vector<std::pair<std::string, std::string>> texts;  // file, text
  const std::string folder = InFolder(runFolder, structure.folder);
  // The folder is checked for a link before anything inside it is opened.
  if (IsLink(folder))
    throw StructureRefused({{"", structure.folder, "the structure folder is a symbolic link, which is not followed"}});
  if (std::error_code e; !std::filesystem::is_directory(platform::NativePath(folder), e))
    throw StructureRefused({{"", structure.folder,
                             key ? "the copy holds no structure folder (copies made before copies carried it): "
                                   "create the structure from the run folder or a newer copy"
                                 : "the structure folder is missing"}});
  for (const runfiles::StructureFile& f : structure.files) {
    // f.file starts with the folder name and a '/', which is dropped before joining. With a key,
    // the file's sealed name is read.
    const std::string path =
        InFolder(folder, f.file.substr(structure.folder.size() + 1)) + (key ? sealed::kSealedSuffix : "");
    try {
      if (IsLink(path)) throw std::runtime_error("a symbolic link, which is not followed");
      std::string text = ReadWhole(path, key);
      runfiles::Sha256 sha;
      sha.Update(text);
      if (sha.FinishHex() != f.sha256) throw std::runtime_error("differs from the one the backup wrote (SHA-256)");
      texts.emplace_back(f.file, std::move(text));
    } catch (const std::exception& e) {
      // Each file's problem is gathered, not thrown, so one refusal names every bad file.
      problems.push_back({"", f.file, e.what()});
    }
  }
  // No file is judged unless every file was read and matched its hash.
  if (!problems.empty()) throw StructureRefused(std::move(problems));
  std::vector<StructureStatement> out;
  for (const auto& [file, text] : texts) {
    try {
      JudgeFile(text, file, manifest, structure, out);
    } catch (const Refusal& r) {
      // A file's refusal is recorded and judging goes on, so the refusal can name problems in
      // several files. Objects already appended are discarded with the throw below.
      problems.push_back({"", file, r.what()});
    }
  }
  if (!problems.empty()) throw StructureRefused(std::move(problems));
  return out;
}

}  // namespace restore
