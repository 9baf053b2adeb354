/*
 * Writes a file under a temporary name beside the target and renames it over the target, removing
 * the temporary file after either kind of failure.
 */
#include "runfiles/AtomicFile.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/FileCalls.h"
#include "platform/NativePath.h"

namespace runfiles {

void WriteFileAtomically(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  try {
    platform::files::OutputFile file(temporary);
    file.Write(content.data(), content.size());
    file.Sync();
    file.Close();
  } catch (const platform::files::FileError& e) {
    std::error_code ignored;
    // The removal's own error is ignored, so the write's reason is the one thrown.
    std::filesystem::remove(platform::NativePath(temporary), ignored);
    throw std::runtime_error("Cannot write \"" + temporary + "\": " + e.what());
  }
  try {
    platform::files::RenameReplacing(temporary, path);
  } catch (const platform::files::FileError& e) {
    std::error_code ignored;
    std::filesystem::remove(platform::NativePath(temporary), ignored);
    throw std::runtime_error("Cannot rename \"" + temporary + "\" to \"" + path + "\": " + e.what());
  }
}

}  // namespace runfiles
