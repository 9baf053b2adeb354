#include "run/RunLog.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/AppPaths.h"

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
#ifdef _WIN32
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, 0644);
#else
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
#endif
    int err = errno;
    bool ok = fd >= 0;
    if (ok) {
#ifdef _WIN32
      ok = _write(fd, line.data(), static_cast<unsigned>(line.size())) == static_cast<int>(line.size());
      err = errno;
      _close(fd);
#else
      ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      err = errno;
      ::close(fd);
#endif
    }
    if (!ok && failure_.empty()) failure_ = path_ + ": " + std::strerror(err);
  } catch (...) {
    if (failure_.empty()) failure_ = path_;
  }
}

}  // namespace run
