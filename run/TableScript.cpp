/*
 * Writes one table's dump into its script file and fills the TableOutcome whether or not that
 * succeeds. WriteTableScript streams the rows through a file stream whose outgoing bytes feed a
 * SHA-256. It then hands the stream to CommitScript on success or to KeepIncompleteScript on
 * failure. ReadTableDefinition is called separately to add the CREATE TABLE.
 */
#include "run/TableScript.h"

#include <filesystem>
#include <optional>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "runfiles/ScriptFile.h"
#include "runfiles/Sha256.h"

namespace run {

void CommitScript(dump::TFileStream& stream, runfiles::ScriptFile& file, runfiles::Sha256& sha,
                  const std::string& rowDigest, TableOutcome& outcome) {
  // Closing first pushes the last bytes through OnWriteOut, so the hash and size cover the whole
  // file. The size is read before Commit moves the file off its temporary path.
  stream.Close();
  outcome.sha256 = sha.FinishHex();
  outcome.rowDigest = rowDigest;
  outcome.bytes = std::filesystem::file_size(platform::NativePath(file.TemporaryPath()));
  file.Commit();
  // ok is set last, so a throw from any step above leaves it false.
  outcome.ok = true;
}

void KeepIncompleteScript(dump::TFileStream* stream, runfiles::ScriptFile& file, TableOutcome& outcome) {
  if (stream) {
    try {
      stream->Close();  // what is complete still reaches the file
    } catch (const std::exception&) {
      // The table's first failure is the one to report.
    }
  }
  // The temporary name is the run's own affair: a failure is told on the script's name.
  if (outcome.failure.path == file.TemporaryPath()) outcome.failure.path = file.FinalPath();
  // An empty name from MarkIncomplete leaves outcome.path at the final name. A failed rename is
  // only appended to the first failure's message.
  try {
    if (std::string kept = file.MarkIncomplete(); !kept.empty()) outcome.path = kept;
  } catch (const std::exception& rename) {
    outcome.failure.message += std::string(" (") + rename.what() + ")";
  }
}

void ReadTableDefinition(DefinitionReader& reader, bool isView, TableOutcome& outcome) {
  if (isView) return;
  try {
    outcome.definition = reader.Table(outcome.table).create;
  } catch (const std::exception& e) {
    outcome.definitionProblem = e.what();
  }
}

TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table,
                              bool compressed) {
  TableOutcome outcome;
  outcome.table = table;
  try {
    runfiles::ScriptFile file(runFolder, platform::Utf16ToUtf8(table), compressed);
    outcome.escapedName = file.Name().escaped;
    outcome.path = file.FinalPath();
    runfiles::Sha256 sha;
    // Optional so that a failure before the stream exists passes null to KeepIncompleteScript.
    // Declared after sha, it is destroyed first, while the lambda's reference to sha is still
    // valid.
    std::optional<dump::TFileStream> stream;
    try {
      dump.SetTableNamesList({table});
      stream.emplace(file.TemporaryPath(), compressed ? dump::kScriptCompressionLevel : 0);
      // The file's bytes as stored are hashed as they go out.
      stream->OnWriteOut = [&sha](std::string_view bytes) { sha.Update(bytes); };
      dump.BackupToStream(*stream);
      outcome.rows = dump.RowsWritten();
      outcome.warnings = dump.Warnings;
      CommitScript(*stream, file, sha, dump.Digest().Hex(), outcome);
    } catch (const std::exception& e) {
      outcome.failure = FailureOf(e);
      outcome.stopped = outcome.failure.kind == FailureKind::Stopped;
      outcome.rows = dump.RowsWritten();
      KeepIncompleteScript(stream ? &*stream : nullptr, file, outcome);
      // A failed table still records the hash and row digest of what was written before the
      // failure.
      outcome.sha256 = sha.FinishHex();
      outcome.rowDigest = dump.Digest().Hex();
    }
  } catch (const std::exception& e) {
    // Reached when the ScriptFile itself cannot be made, so no path or escaped name is set.
    outcome.failure = FailureOf(e);
  }
  return outcome;
}

}  // namespace run
