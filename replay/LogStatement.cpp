/*
 * Classifies one statement of a Query event for a replay confined to one database by tokenizing
 * it, reading its leading keywords with a cursor, and collecting the database of every object name
 * it states. Tokenize gives up on an unterminated comment or quote; Statement walks the tokens;
 * Judge weighs the collected names against the own database. For an Ours verdict, Renamed rewrites
 * every qualifier of the own database in the whole statement. Whatever no branch recognises falls
 * through to Refused.
 */
#include "replay/LogStatement.h"

#include <optional>
#include <vector>

#include "platform/AsciiText.h"
#include "replay/SqlWords.h"

namespace restore {
namespace {

// The statement as tokens: words (bare or between backticks, without their quotes), quoted
// texts, and single bytes of punctuation. Comments are blanks; an executable comment's content
// is code.
struct Token {
  enum Kind { Word, Quoted, Text, Punct } kind;
  std::string value;  // a word's name (unquoted), a punctuation byte
  size_t at = 0, length = 0;
};

// Returns nullopt when a quote or block comment has no end. With ansiQuotes a double-quoted "x" is
// a name; otherwise it is a text like 'x'.
std::optional<std::vector<Token>> Tokenize(std::string_view s, bool backslashes, bool ansiQuotes) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (s.substr(i, 3) == "/*!" || s.substr(i, 4) == "/*M!") {
      i += s[i + 2] == 'M' ? 4 : 3;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else if (s.substr(i, 2) == "*/") {
      i += 2;  // the end of an executable comment
    } else if (s.substr(i, 2) == "/*") {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 2;
    } else if (c == '#' || (s.substr(i, 2) == "--" && (i + 2 == s.size() || s[i + 2] == ' ' || s[i + 2] == '\t'))) {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == '`' || (c == '"' && ansiQuotes)) {
      Token t{Token::Quoted, "", i, 0};
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return std::nullopt;
        // Inside a quoted name a doubled quote stands for one: `a``b` gives the name a`b.
        if (s[j] != c) {
          t.value += s[j];
        } else if (j + 1 < s.size() && s[j + 1] == c) {
          t.value += c;
          ++j;
        } else {
          break;
        }
      }
      t.length = j + 1 - i;
      tokens.push_back(std::move(t));
      i = j + 1;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return std::nullopt;
        // With backslash escapes the next byte is skipped, so \' does not close the text, and a
        // doubled quote never does. Only where the text stands is kept, not its content.
        if (backslashes && s[j] == '\\') {
          ++j;
        } else if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            ++j;
          } else {
            break;
          }
        }
      }
      tokens.push_back({Token::Text, "", i, j + 1 - i});
      i = j + 1;
    } else if (IsNameByte(c)) {
      size_t j = i;
      while (j < s.size() && IsNameByte(s[j])) ++j;
      tokens.push_back({Token::Word, std::string(s.substr(i, j - i)), i, j - i});
      i = j;
    } else {
      // Any other byte, including each byte of a multi-byte operator, is its own punctuation
      // token.
      tokens.push_back({Token::Punct, std::string(1, c), i, 1});
      ++i;
    }
  }
  return tokens;
}

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

class Statement {
 public:
  explicit Statement(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  // Matches only bare words, in any letter case, and advances only on a match; a quoted name never
  // matches a keyword.
  bool Keyword(std::string_view word) {
    if (at_ < t_.size() && t_[at_].kind == Token::Word && platform::SameTextAscii(t_[at_].value, word)) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Take(char c) {
    if (at_ < t_.size() && t_[at_].kind == Token::Punct && t_[at_].value[0] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // An object's name, [database.]name: the database's name, or nothing when unqualified.
  // False when no name stands here.
  bool Name(std::optional<std::string>& database) {
    if (at_ >= t_.size() || !IsName(t_[at_])) return false;
    database.reset();
    // db.name takes three tokens; otherwise the single token is an unqualified name. Example:
    // `shop`.orders sets database to shop.
    if (at_ + 2 < t_.size() && t_[at_ + 1].kind == Token::Punct && t_[at_ + 1].value == "." && IsName(t_[at_ + 2])) {
      database = t_[at_].value;
      at_ += 3;
    } else {
      ++at_;
    }
    return true;
  }
  // Skips `KEY = value` clauses (ALGORITHM=, DEFINER=user@host, SQL SECURITY x).
  void SkipViewClauses() {
    for (;;) {
      if (Keyword("ALGORITHM")) {
        Take('=');
        ++at_;
      } else if (Keyword("DEFINER")) {
        Take('=');
        // CURRENT_USER[()] or 'user'@'host'
        if (Keyword("CURRENT_USER")) {
          if (Take('(')) Take(')');
        } else {
          ++at_;
          if (Take('@')) ++at_;
        }
      } else if (Keyword("SQL")) {
        Keyword("SECURITY");
        // SECURITY is optional here; the token after it, such as DEFINER or INVOKER, is skipped.
        ++at_;
      } else {
        return;
      }
    }
  }
  size_t At() const { return at_; }
  const std::vector<Token>& Tokens() const { return t_; }

 private:
  std::vector<Token> t_;
  size_t at_ = 0;
};

LogStatementVerdict Verdict(LogStatementKind kind, std::string why = {}) {
  LogStatementVerdict v;
  v.kind = kind;
  v.why = std::move(why);
  return v;
}

// Whose the objects named are: every name's database (the default one for an unqualified name).
LogStatementVerdict Judge(const std::vector<std::optional<std::string>>& databases, const LogStatementContext& c) {
  // Example: own shop, default shop, names (unqualified) and other.t: both ours and others, so
  // Refused naming other. No name of ours gives OtherDatabase; an unqualified name under an empty
  // default is reported as no database.
  bool ours = false, others = false;
  std::string other;
  for (const std::optional<std::string>& d : databases) {
    const std::string& db = d ? *d : c.defaultDatabase;
    if (db == c.ownDatabase) {
      ours = true;
    } else {
      others = true;
      other = db.empty() ? "no database" : db;
    }
  }
  if (ours && others) return Verdict(LogStatementKind::Refused, "names objects of our database and of " + other);
  if (!ours) return Verdict(LogStatementKind::OtherDatabase);
  return Verdict(LogStatementKind::Ours);
}

// Every "ours." qualifier turned into the target's name.
std::string Renamed(std::string_view text, const std::vector<Token>& tokens, const LogStatementContext& c) {
  if (c.ownDatabase == c.targetDatabase) return std::string(text);
  std::string out;
  size_t copied = 0;
  // Only a name followed by a dot and another name is a qualifier. Example: own shop, target
  // shop2: ALTER TABLE shop.orders becomes ALTER TABLE `shop2`.orders. All tokens are scanned, so
  // qualifiers in a view body or routine are renamed too.
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!IsName(t) || t.value != c.ownDatabase || tokens[i + 1].kind != Token::Punct || tokens[i + 1].value != "." ||
        !IsName(tokens[i + 2]))
      continue;
    // In a.shop.x the shop is a table before its column, not a database, and is left as it is.
    if (i > 0 && tokens[i - 1].kind == Token::Punct && tokens[i - 1].value == ".") continue;  // a column's table
    out.append(text.substr(copied, t.at - copied));
    out += "`";
    for (const char ch : c.targetDatabase) out += ch == '`' ? std::string("``") : std::string(1, ch);
    out += "`";
    copied = t.at + t.length;
  }
  out.append(text.substr(copied));
  return out;
}

// The database a CREATE/ALTER/DROP DATABASE names.
LogStatementVerdict DatabaseStatement(Statement& s, bool drops, bool creates, const LogStatementContext& c) {
  s.Keyword("IF");
  s.Keyword("NOT");
  s.Keyword("EXISTS");
  const size_t at = s.At();
  // When no name follows, the statement is about the default database.
  std::string name = at < s.Tokens().size() && IsName(s.Tokens()[at]) ? s.Tokens()[at].value : c.defaultDatabase;
  if (name != c.ownDatabase) return Verdict(LogStatementKind::ServerWide, "a statement about database " + name);
  // For the own database: DROP refuses, CREATE has nothing to replay, and ALTER refuses.
  if (drops) return Verdict(LogStatementKind::Refused, "drops the database itself");
  if (creates) {
    LogStatementVerdict v = Verdict(LogStatementKind::Ours);
    v.noEffect = true;
    return v;
  }
  return Verdict(LogStatementKind::Refused, "changes the database's own settings");
}

}  // namespace

LogStatementVerdict ClassifyLogStatement(std::string_view text, const LogStatementContext& c) {
  const std::string_view code = WithoutTerminator(text);
  std::optional<std::vector<Token>> tokens = Tokenize(code, c.backslashEscapes, c.ansiQuotes);
  if (!tokens || tokens->empty()) return Verdict(LogStatementKind::Refused, "cannot be read");
  Statement s(std::move(*tokens));

  // These statements never change one database's objects; they are reported, not replayed.
  for (const char* word : {"GRANT", "REVOKE", "INSTALL", "UNINSTALL", "FLUSH"})
    if (s.Keyword(word)) return Verdict(LogStatementKind::ServerWide, std::string("a ") + word + " statement");
  if (s.Keyword("SET")) {
    if (s.Keyword("PASSWORD") || (s.Keyword("DEFAULT") && s.Keyword("ROLE")))
      return Verdict(LogStatementKind::ServerWide, "an account statement");
    return Verdict(LogStatementKind::Refused, "sets variables");
  }

  // Only the first of these keywords is consumed; each later test is guarded so no token is taken
  // twice.
  const bool create = s.Keyword("CREATE");
  const bool alter = !create && s.Keyword("ALTER");
  const bool drop = !create && !alter && s.Keyword("DROP");
  const bool rename = !create && !alter && !drop && s.Keyword("RENAME");
  std::vector<std::optional<std::string>> names;
  std::optional<std::string> db;
  auto one = [&] {
    if (!s.Name(db)) return false;
    names.push_back(db);
    return true;
  };
  auto list = [&] {
    do {
      if (!one()) return false;
    } while (s.Take(','));
    return true;
  };
  auto ifExists = [&] {
    if (s.Keyword("IF")) {
      s.Keyword("NOT");
      s.Keyword("EXISTS");
    }
  };
  // Only an Ours verdict carries text, rewritten from the whole token list.
  auto ours = [&]() {
    LogStatementVerdict v = Judge(names, c);
    if (v.kind == LogStatementKind::Ours) v.text = Renamed(code, s.Tokens(), c);
    return v;
  };

  if (create || alter || drop || rename) {
    if (s.Keyword("USER") || s.Keyword("ROLE") || s.Keyword("SERVER"))
      return Verdict(LogStatementKind::ServerWide, "an account or server statement");
    if (s.Keyword("DATABASE") || s.Keyword("SCHEMA")) return DatabaseStatement(s, drop, create, c);
    if (create && s.Keyword("OR")) s.Keyword("REPLACE");
    s.Keyword("ONLINE");
    s.Keyword("IGNORE");
    s.Keyword("TEMPORARY");
    s.SkipViewClauses();
    if (rename && s.Keyword("TABLE")) {
      // RENAME TABLE a TO b, c TO d: both names of each pair are collected, so a rename between
      // our database and another refuses.
      do {
        if (!one() || !s.Keyword("TO") || !one())
          return Verdict(LogStatementKind::Refused, "is a RENAME of another form");
      } while (s.Take(','));
      return ours();
    }
    if (s.Keyword("TABLE") || s.Keyword("TABLES") || s.Keyword("VIEW") || s.Keyword("SEQUENCE")) {
      ifExists();
      // DROP may list several objects; CREATE and ALTER are judged by the one name after IF [NOT]
      // EXISTS.
      if (!(drop ? list() : one())) return Verdict(LogStatementKind::Refused, "names no object");
      return ours();
    }
    if (!s.Keyword("UNIQUE") && !s.Keyword("FULLTEXT")) s.Keyword("SPATIAL");
    if (s.Keyword("INDEX")) {
      ifExists();
      std::optional<std::string> index;
      // The index's own name is read but not judged; only the table after ON decides.
      if (!s.Name(index) || !s.Keyword("ON") || !one()) return Verdict(LogStatementKind::Refused, "names no table");
      return ours();
    }
    s.Keyword("AGGREGATE");
    const bool package = s.Keyword("PACKAGE");
    if (package) s.Keyword("BODY");
    // PACKAGE [BODY], TRIGGER, PROCEDURE, FUNCTION and EVENT are judged by the one name that
    // follows.
    if (package || s.Keyword("TRIGGER") || s.Keyword("PROCEDURE") || s.Keyword("FUNCTION") || s.Keyword("EVENT")) {
      ifExists();
      if (!one()) return Verdict(LogStatementKind::Refused, "names no object");
      return ours();
    }
    return Verdict(LogStatementKind::Refused, "is not a definition statement this replay applies");
  }
  if (s.Keyword("TRUNCATE")) {
    s.Keyword("TABLE");
    if (!one()) return Verdict(LogStatementKind::Refused, "names no table");
    return ours();
  }
  for (const char* word : {"ANALYZE", "OPTIMIZE", "REPAIR"})
    if (s.Keyword(word)) {
      s.Keyword("NO_WRITE_TO_BINLOG");
      s.Keyword("LOCAL");
      // Maintenance statements need TABLE and a list of names; of ours they count as Ours with
      // noEffect and carry no text.
      if (!s.Keyword("TABLE") || !list()) return Verdict(LogStatementKind::Refused, "names no table");
      LogStatementVerdict v = Judge(names, c);
      v.noEffect = v.kind == LogStatementKind::Ours;
      return v;
    }
  return Verdict(LogStatementKind::Refused, "is not a definition statement this replay applies");
}

}  // namespace restore
