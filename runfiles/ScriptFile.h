#pragma once

#include <string>
#include <string_view>

#include "runfiles/ScriptFileName.h"
#include "runfiles/StagedFile.h"

namespace runfiles {

// One table's script in the run folder, so that a file ending in ".sql" (or ".sql.zst") is always whole: the
// writer writes TemporaryPath() (the final path + ".tmp"), and only Commit() gives it the final
// name. A temporary file left by a crashed run is simply overwritten by the writer.
// No table's final name can clash with another's temporary or incomplete name: they differ in
// their last extension.
// Paths are UTF-8.
class ScriptFile {
 public:
  // runFolder may end with a delimiter or not. A compressed script is named "<name>.sql.zst".
  ScriptFile(std::string runFolder, std::string_view tableNameUtf8, bool compressed = false);

  const TableFileName& Name() const { return name_; }
  const std::string& TemporaryPath() const { return file_.TemporaryPath(); }
  const std::string& FinalPath() const { return file_.FinalPath(); }

  // Renames the temporary file to the final name, replacing a file of that name (a run
  // started in the same second). Throws std::runtime_error naming both paths and the reason.
  void Commit() { file_.Commit(); }

  // Renames the temporary file, if there is one, to the final path + ".incompleto", replacing
  // an older one, and returns that path; returns "" when there was no temporary file.
  // Throws std::runtime_error naming both paths and the reason.
  std::string MarkIncomplete() { return file_.MarkIncomplete(); }

 private:
  TableFileName name_;
  StagedFile file_;
};

}  // namespace runfiles
