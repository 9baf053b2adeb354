#include "run/TableScript.h"

#include <filesystem>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "runfiles/ScriptFile.h"

namespace run {

TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table) {
  TableOutcome outcome;
  outcome.table = table;
  try {
    runfiles::ScriptFile file(runFolder, platform::Utf16ToUtf8(table));
    outcome.escapedName = file.Name().escaped;
    outcome.path = file.FinalPath();
    try {
      dump.SetTableNamesList({table});
      dump.BackupToFile(file.TemporaryPath());
      outcome.bytes = std::filesystem::file_size(platform::NativePath(file.TemporaryPath()));
      outcome.rows = dump.RowsWritten();
      outcome.warnings = dump.Warnings;
      file.Commit();
      outcome.ok = true;
    } catch (const std::exception& e) {
      outcome.error = e.what();
      outcome.stopped = dynamic_cast<const RunStopped*>(&e) != nullptr;
      outcome.rows = dump.RowsWritten();
      try {
        if (std::string kept = file.MarkIncomplete(); !kept.empty()) outcome.path = kept;
      } catch (const std::exception& rename) {
        outcome.error += std::string(" (") + rename.what() + ")";
      }
    }
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace run
