#pragma once
// The run folder's structure subfolder: one SQL file per kind of object, each object framed by
// the session settings it was created under, in a form the mariadb client replays too
// (DELIMITER around the bodies of routines, triggers and events). Lines end with CR LF; an
// object's text is kept byte for byte.
#include <string>
#include <vector>

#include "run/Definitions.h"
#include "runfiles/StructureManifest.h"

namespace run {

// The lines that open and close every structure file (the events' file adds the time zone's):
// the session's settings saved, foreign-key checks off, and all of it set back at the end.
inline constexpr const char* kStructureSaveLine =
    "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT, @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION, "
    "@OLD_SQL_MODE=@@SQL_MODE, @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0;";
inline constexpr const char* kStructureSaveTimeZoneLine = "SET @OLD_TIME_ZONE=@@TIME_ZONE;";
inline constexpr const char* kStructureRestoreLine =
    "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT, COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION, "
    "SQL_MODE=@OLD_SQL_MODE, FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS;";
inline constexpr const char* kStructureRestoreTimeZoneLine = "SET TIME_ZONE=@OLD_TIME_ZONE;";
inline constexpr const char* kEventsFileName = "eventos.sql";

struct StructureFileText {
  std::string name;  // inside the structure folder: "tabelas.sql"
  std::string text;
  std::vector<const ObjectDefinition*> objects;
};

// The files' names and texts, in the order to run them: tables, routines, views, triggers,
// events; a kind without objects gets no file. An object whose recorded settings are not
// names the server could have given is left out and named in problems.
std::vector<StructureFileText> StructureFileTexts(const std::vector<ObjectDefinition>& tables,
                                                  const std::vector<ObjectDefinition>& others,
                                                  std::vector<std::string>& problems);

// Writes the files into runFolder's structure subfolder (made owner-only), each under a
// temporary name renamed when whole, and describes them for the manifest. A file that cannot be
// written is named in the description's problems, with the objects it would have held.
runfiles::StructureManifest WriteStructureFiles(const std::string& runFolder,
                                                const std::vector<ObjectDefinition>& tables,
                                                const DatabaseObjects& database, std::vector<std::string> problems);

}  // namespace run
