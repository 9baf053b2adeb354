/*
 * Derives a file's temporary path once, at construction, and moves the temporary file to the final
 * name or to the ".incompleto" name by a replacing rename. Any platform rename failure becomes a
 * FileError that names both paths.
 */
#include "runfiles/StagedFile.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/FileCalls.h"
#include "platform/FileFailure.h"
#include "platform/NativePath.h"

namespace runfiles {

namespace {

[[noreturn]] void ThrowRenameError(const std::string& from, const std::string& to, const std::string& reason) {
  throw platform::FileError("Cannot rename \"" + from + "\" to \"" + to + "\": " + reason,
                            {platform::FileAction::Rename, from, reason, to});
}

void RenameReplacing(const std::string& from, const std::string& to) {
  try {
    platform::files::RenameReplacing(from, to);
  } catch (const platform::files::FileError& e) {
    ThrowRenameError(from, to, e.what());
  }
}

}  // namespace

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)), temporaryPath_(finalPath_ + ".tmp") {}

void StagedFile::Commit() const { RenameReplacing(temporaryPath_, finalPath_); }

std::string StagedFile::MarkIncomplete() const {
  std::string incompletePath = finalPath_ + ".incompleto";
  std::error_code error;
  // Existence is checked first, so a writer that never opened its file gives "" rather than a
  // rename error; a failed check is reported as a failed rename.
  const bool exists = std::filesystem::exists(platform::NativePath(temporaryPath_), error);
  if (error) ThrowRenameError(temporaryPath_, incompletePath, error.message());
  if (!exists) return {};
  RenameReplacing(temporaryPath_, incompletePath);
  return incompletePath;
}

}  // namespace runfiles
