#include "run/TableScript.h"

#include <filesystem>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "runfiles/ScriptFile.h"
#include "runfiles/Sha256.h"

namespace run {

TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table,
                              bool compressed) {
  TableOutcome outcome;
  outcome.table = table;
  try {
    runfiles::ScriptFile file(runFolder, platform::Utf16ToUtf8(table), compressed);
    outcome.escapedName = file.Name().escaped;
    outcome.path = file.FinalPath();
    runfiles::Sha256 sha;
    try {
      dump.SetTableNamesList({table});
      dump::TFileStream stream(file.TemporaryPath(), compressed ? dump::kScriptCompressionLevel : 0);
      // The file's bytes as stored are hashed as they go out.
      stream.OnWriteOut = [&sha](std::string_view bytes) { sha.Update(bytes); };
      try {
        dump.BackupToStream(stream);
      } catch (...) {
        try {
          stream.Close();  // what is complete still reaches the file
        } catch (...) {
          // The first failure is the one to report.
        }
        throw;
      }
      stream.Close();
      outcome.sha256 = sha.FinishHex();
      outcome.rowDigest = dump.Digest().Hex();
      outcome.bytes = std::filesystem::file_size(platform::NativePath(file.TemporaryPath()));
      outcome.rows = dump.RowsWritten();
      outcome.warnings = dump.Warnings;
      file.Commit();
      outcome.ok = true;
    } catch (const std::exception& e) {
      outcome.failure = FailureOf(e);
      outcome.stopped = outcome.failure.kind == FailureKind::Stopped;
      outcome.sha256 = sha.FinishHex();
      outcome.rowDigest = dump.Digest().Hex();
      // The temporary name is the run's own affair: a failure is told on the script's name.
      if (outcome.failure.path == file.TemporaryPath()) outcome.failure.path = file.FinalPath();
      outcome.rows = dump.RowsWritten();
      try {
        if (std::string kept = file.MarkIncomplete(); !kept.empty()) outcome.path = kept;
      } catch (const std::exception& rename) {
        outcome.failure.message += std::string(" (") + rename.what() + ")";
      }
    }
  } catch (const std::exception& e) {
    outcome.failure = FailureOf(e);
  }
  return outcome;
}

}  // namespace run
