#include "run/RunLog.h"

#include <cstdio>
#include <filesystem>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "runfiles/Manifest.h"

namespace run {
namespace {

// Moves a full log aside so that it never grows without end; a failure leaves it as it is.
void RotateWhenFull(const std::string& path) {
  std::error_code ec;
  const auto native = platform::NativePath(path);
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(native, ec))) return;  // refused when written
  const uintmax_t size = std::filesystem::file_size(native, ec);
  if (ec || size < kRunLogRotateBytes) return;
  for (int i = kRunLogKept - 1; i >= 1; --i) {
    const std::string from = path + "." + std::to_string(i);
    if (std::filesystem::exists(platform::NativePath(from), ec))
      std::filesystem::rename(platform::NativePath(from), platform::NativePath(path + "." + std::to_string(i + 1)), ec);
  }
  std::filesystem::rename(native, platform::NativePath(path + ".1"), ec);
}

}  // namespace

RunLog::RunLog(std::string chosenFolder, runfiles::Clock clock) : clock_(std::move(clock)) {
  // An empty choice puts the run folders into the root, as the run folder's name does.
  if (!platform::EndsWithPathDelimiter(chosenFolder)) chosenFolder += platform::PathDelimiter();
  path_ = chosenFolder + kRunLogName;
}

void RunLog::Line(const std::string& text) noexcept {
  try {
    std::string line = runfiles::LocalDateTime(clock_()) + " " + text;
    // One event, one line: line breaks inside a server's message would split it.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    RotateWhenFull(path_);
    platform::files::AppendToFile(path_, line.data(), line.size());
  } catch (const platform::files::FileError& e) {
    if (failure_.empty()) failure_ = path_ + ": " + e.what();
  } catch (...) {
    if (failure_.empty()) failure_ = path_;
  }
}

}  // namespace run
