#include "run/RunLog.h"

#include <cstdio>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"

namespace run {
namespace {

std::string Stamp(std::time_t when) {
  const std::tm t = runfiles::LocalTime(when);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

RunLog::RunLog(std::string chosenFolder, runfiles::Clock clock) : clock_(std::move(clock)) {
  // An empty choice puts the run folders into the root, as the run folder's name does.
  if (!platform::EndsWithPathDelimiter(chosenFolder)) chosenFolder += platform::PathDelimiter();
  path_ = chosenFolder + kRunLogName;
}

void RunLog::Line(const std::string& text) noexcept {
  try {
    std::string line = Stamp(clock_()) + text;
    // One event, one line: line breaks inside a server's message would split it.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    platform::files::AppendToFile(path_, line.data(), line.size());
  } catch (const platform::files::FileError& e) {
    if (failure_.empty()) failure_ = path_ + ": " + e.what();
  } catch (...) {
    if (failure_.empty()) failure_ = path_;
  }
}

}  // namespace run
