#include "run/FolderLock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/AppPaths.h"

namespace run {
namespace {

// The lock file opened and locked, or -1 while another process holds it.
int TryLock(const std::string& path) {
#ifdef _WIN32
  // An exclusive open is the lock on Windows: it ends with the handle.
  int fd = -1;
  if (_sopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE) == 0) return fd;
  if (errno == EACCES) return -1;
  throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
#else
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return -1;
  throw std::runtime_error("cannot lock " + path + ": " + std::strerror(err));
#endif
}

}  // namespace

FolderLock::FolderLock(const std::string& chosenFolder, int waitSeconds) {
  std::string path = chosenFolder;
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  path += kFolderLockName;
  for (int waited = 0;; ++waited) {
    fd_ = TryLock(path);
    if (fd_ >= 0) return;
    if (waited >= waitSeconds)
      throw std::runtime_error("another backup is writing into " + chosenFolder + " (" + path + " is held); gave up after " +
                               std::to_string(waitSeconds) + " s");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
#ifdef _WIN32
  _close(fd_);
#else
  ::close(fd_);  // releases the lock
#endif
}

}  // namespace run
