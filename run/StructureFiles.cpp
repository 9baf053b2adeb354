/*
 * Turns the definitions read from the server into the structure folder's SQL files and the
 * manifest's account of them. StructureFileTexts places each object in its kind's file, skipping
 * those whose recorded settings fail a character check, and frames each file with the save and
 * restore lines. WriteStructureFiles then writes each text atomically and records its name, size,
 * SHA-256 and objects. The texts hold pointers into the caller's definition vectors, so those
 * vectors must outlive them.
 */
#include "run/StructureFiles.h"

#include "platform/AppPaths.h"
#include "runfiles/AtomicFile.h"
#include "runfiles/RunFolder.h"
#include "runfiles/Sha256.h"

namespace run {
namespace {

using runfiles::StructureKind;

constexpr const char* kEnd = "\r\n";
constexpr const char* kSave = kStructureSaveLine;
constexpr const char* kSaveTimeZone = kStructureSaveTimeZoneLine;
constexpr const char* kRestore = kStructureRestoreLine;
constexpr const char* kRestoreTimeZone = kStructureRestoreTimeZoneLine;

// True when every character is an ASCII letter, digit or underscore, or one of extra. An empty
// text passes, so callers test for emptiness themselves.
bool OnlyOf(const std::string& text, const char* extra) {
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!alnum && std::string_view(extra).find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Why the object's recorded settings cannot be written as they are, or empty.
std::string UnwritableSettings(const ObjectDefinition& d) {
  // The settings are spliced into AppendObject's SET line: the character set and collation bare,
  // the rest inside single quotes. A quote, space or semicolon in them would change the statement.
  // An empty SQL mode is allowed; an empty character set or collation is not.
  if (d.characterSetClient.empty() || !OnlyOf(d.characterSetClient, "")) return "character set";
  if (d.collationConnection.empty() || !OnlyOf(d.collationConnection, "")) return "collation";
  if (!OnlyOf(d.sqlMode, ",")) return "SQL mode";
  // Only events carry a time zone: "SYSTEM" or "+01:00" pass, while a zone containing a space does
  // not.
  if (d.kind == StructureKind::Event && (d.timeZone.empty() || !OnlyOf(d.timeZone, "+-:/"))) return "time zone";
  return "";
}

// The session an object is created in, and the object.
void AppendObject(std::string& out, const ObjectDefinition& d) {
  out += "SET CHARACTER_SET_CLIENT=" + d.characterSetClient + ", COLLATION_CONNECTION=" + d.collationConnection +
         ", SQL_MODE='" + d.sqlMode + "'";
  if (d.kind == StructureKind::Event) out += ", TIME_ZONE='" + d.timeZone + "'";
  out += std::string(";") + kEnd;
  // A body holds ';' of its own.
  const bool body = d.kind != StructureKind::Table && d.kind != StructureKind::View;
  // A procedure comes out as SET...;, DELIMITER ;;, CREATE...;;, DELIMITER ; while a table or view
  // is just SET...; and CREATE...;.
  if (body) out += std::string("DELIMITER ;;") + kEnd;
  out += d.create;
  out += body ? ";;" : ";";
  out += kEnd;
  if (body) out += std::string("DELIMITER ;") + kEnd;
}

const char* FileOf(StructureKind kind) {
  switch (kind) {
    case StructureKind::Table:
      return "tabelas.sql";
    case StructureKind::Procedure:
    case StructureKind::Function:
      return "rotinas.sql";
    case StructureKind::View:
      return "visoes.sql";
    case StructureKind::Trigger:
      return "gatilhos.sql";
    case StructureKind::Event:
      return kEventsFileName;
  }
  return "";
}

}  // namespace

std::vector<StructureFileText> StructureFileTexts(const std::vector<ObjectDefinition>& tables,
                                                  const std::vector<ObjectDefinition>& others,
                                                  std::vector<std::string>& problems) {
  std::vector<StructureFileText> files;
  // The files start in running order, tables through events, and keep that order into the result.
  // Within a file, tables come before the other objects, and each list keeps its own order.
  for (const char* name : {"tabelas.sql", "rotinas.sql", "visoes.sql", "gatilhos.sql", kEventsFileName})
    files.push_back({name, "", {}});
  for (const std::vector<ObjectDefinition>* list : {&tables, &others})
    for (const ObjectDefinition& d : *list) {
      if (const std::string what = UnwritableSettings(d); !what.empty()) {
        problems.push_back(std::string(runfiles::ToText(d.kind)) + " " + d.name + ": its recorded " + what +
                           " is not a name the server gives; not backed up");
        continue;
      }
      for (StructureFileText& f : files)
        if (f.name == FileOf(d.kind)) f.objects.push_back(&d);
    }
  std::vector<StructureFileText> written;
  for (StructureFileText& f : files) {
    if (f.objects.empty()) continue;
    // Only the events' file saves and restores TIME_ZONE, since only events set it.
    const bool events = f.name == kEventsFileName;
    f.text = std::string(kSave) + kEnd;
    if (events) f.text += std::string(kSaveTimeZone) + kEnd;
    for (const ObjectDefinition* d : f.objects) AppendObject(f.text, *d);
    f.text += std::string(kRestore) + kEnd;
    if (events) f.text += std::string(kRestoreTimeZone) + kEnd;
    written.push_back(std::move(f));
  }
  return written;
}

runfiles::StructureManifest WriteStructureFiles(const std::string& runFolder,
                                                const std::vector<ObjectDefinition>& tables,
                                                const DatabaseObjects& database, std::vector<std::string> problems) {
  runfiles::StructureManifest m;
  m.characterSet = database.characterSet;
  m.collation = database.collation;
  problems.insert(problems.end(), database.problems.begin(), database.problems.end());
  const std::vector<StructureFileText> files = StructureFileTexts(tables, database.objects, problems);
  std::string folder = runFolder;
  if (!platform::EndsWithPathDelimiter(folder)) folder += platform::PathDelimiter();
  folder += m.folder;
  try {
    // No folder is made when every object was skipped. A folder that cannot be made ends the call
    // with no files listed and the reason among the problems.
    if (!files.empty()) runfiles::CreateOwnerOnlyFolder(folder);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
    m.problems = std::move(problems);
    return m;
  }
  for (const StructureFileText& f : files) {
    // The manifest's relative name always uses '/', while the path on disk uses the platform's
    // delimiter.
    const std::string relative = m.folder + "/" + f.name;
    try {
      runfiles::WriteFileAtomically(folder + platform::PathDelimiter() + f.name, f.text);
    } catch (const std::exception& e) {
      problems.push_back(std::string(e.what()) + " (" + std::to_string(f.objects.size()) + " objects not backed up)");
      continue;
    }
    // The hash is taken from the text in memory, which is exactly what was written, so the file is
    // not read back.
    runfiles::Sha256 sha;
    sha.Update(f.text);
    m.files.push_back({relative, f.text.size(), sha.FinishHex()});
    for (const ObjectDefinition* d : f.objects) m.objects.push_back({d->kind, d->name, relative, d->status});
  }
  m.problems = std::move(problems);
  return m;
}

}  // namespace run
