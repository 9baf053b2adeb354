/*
 * Places one table's script in the run folder as a staged file under its stored name.
 */
#include "runfiles/ScriptFile.h"

#include "platform/AppPaths.h"

namespace runfiles {
namespace {

std::string FinalPathIn(std::string runFolder, const std::string& fileName) {
  if (!platform::EndsWithPathDelimiter(runFolder)) runFolder += platform::PathDelimiter();
  return runFolder + fileName;
}

}  // namespace

// Name() stays the plain ".sql" name even for a compressed script; only the staged path carries
// ".zst".
ScriptFile::ScriptFile(std::string runFolder, std::string_view tableNameUtf8, bool compressed)
    : name_(ScriptFileName(tableNameUtf8)),
      file_(FinalPathIn(std::move(runFolder), StoredScriptName(tableNameUtf8, compressed))) {}

}  // namespace runfiles
