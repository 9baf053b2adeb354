/*
 * Holds the POSIX file calls for the program's outputs, locks and scratch storage. Files are
 * created with mode 0600, descriptors opened here get O_CLOEXEC, and refusals are reported through
 * Fail with a FileAction. OutputFile holds an exclusive flock on a regular file and cuts it to a
 * kept prefix before writing. HeldFile keeps a flock for its lifetime, and ScratchFile is a
 * nameless file read and written at given offsets. The free functions append, create once, rename,
 * or check permissions.
 */
#include "platform/FileCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::files {
namespace {

// Files of a run are the owner's alone whatever the umask: they hold the shop's customers.
constexpr mode_t kOwnerOnly = 0600;

// A link where the run keeps its log or lock is refused rather than followed somewhere else.
int OpenNotFollowing(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link, and
  // that case gets its own message.
  if (fd < 0 && errno == ELOOP) Fail(FileAction::CreateFile, path, "it is a symbolic link, which is not followed");
  if (fd < 0) Fail(FileAction::CreateFile, path, std::strerror(errno));
  return fd;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, uint64_t keep) : path_(path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly);
  // errno is saved at once, because fstat, flock and close below may change it.
  int err = errno;
  // Only a regular file is held and emptied; other writers of /dev/null and the like are no
  // reason to refuse.
  struct stat st {};
  // A target that is not a regular file, such as /dev/null, skips the lock and the cut and is
  // written as it is.
  const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Emptied only once we hold it, so a file another writer holds is never cut.
  if (regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another process holds the lock. It is mapped to EBUSY so that the message
    // becomes kFileInUse.
    err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    fd = -1;
  } else if (regular &&
             (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0)) {
    err = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) Fail(FileAction::CreateFile, path, err == EBUSY ? kFileInUse : std::strerror(err));
  handle_ = fd;
}

OutputFile::~OutputFile() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

void OutputFile::Write(const char* data, size_t size) {
  if (!IsOpen()) Fail(FileAction::Write, path_, "the file is closed");
  while (size > 0) {
    // write may move fewer bytes than asked, so the loop goes on. EINTR repeats the call, and a
    // zero count fails rather than looping without end.
    const ssize_t n = ::write(static_cast<int>(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FileAction::Write, path_, std::strerror(errno));
    if (n == 0) Fail(FileAction::Write, path_, "the system wrote nothing");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::Sync() {
  if (!IsOpen()) Fail(FileAction::Write, path_, "the file is closed");
  if (::fsync(static_cast<int>(handle_)) != 0) Fail(FileAction::Write, path_, std::strerror(errno));
}

void OutputFile::ForgetCachedData() noexcept {
  // Length 0 means up to the end of the file, so the advice covers the whole file. Its result is
  // ignored, which keeps the call noexcept.
  if (IsOpen()) ::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_DONTNEED);
}

void OutputFile::Close() {
  if (!IsOpen()) return;
  const int rc = ::close(static_cast<int>(handle_));
  const int err = errno;
  // The handle is marked closed before any error is reported, so the destructor never closes the
  // descriptor a second time.
  handle_ = kClosed;
  if (rc != 0) Fail(FileAction::Write, path_, std::strerror(err));
}

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool OthersMayRead(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Fail(FileAction::Read, path, std::strerror(errno));
  // Any group or other bit counts, even write or execute alone, so only owner-only modes such as
  // 0600 or 0400 pass.
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

void RenameReplacing(const std::string& from, const std::string& to) {
  // A failure reports both the old and the new name.
  if (std::rename(from.c_str(), to.c_str()) != 0) Fail(FileAction::Rename, from, std::strerror(errno), to);
}

void AppendToFile(const std::string& path, const char* data, size_t size) {
  const int fd = OpenNotFollowing(path, O_WRONLY | O_APPEND | O_CREAT);
  // One write with O_APPEND puts this call's data at the end in one piece. A short write is
  // reported, not retried.
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  ::close(fd);
  if (n < 0) Fail(FileAction::Write, path, std::strerror(err));
  if (static_cast<size_t>(n) != size) Fail(FileAction::Write, path, "the system wrote only part of it");
}

void WriteNewFile(const std::string& path, const char* data, size_t size) {
  // O_EXCL refuses a file that already exists, with kFileExists, so an earlier file is never
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) Fail(FileAction::CreateFile, path, errno == EEXIST ? kFileExists : std::strerror(errno));
  int err = 0;
  while (size > 0 && err == 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  // fchmod sets exactly 0600, since the umask may have narrowed the mode given to open, and fsync
  // makes the data durable before success. The first error is the one kept, and close always runs.
  if (err == 0 && (::fchmod(fd, kOwnerOnly) != 0 || ::fsync(fd) != 0)) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) Fail(FileAction::Write, path, std::strerror(err));
}

bool HeldFile::TryHold(const std::string& path) {
  const int fd = OpenNotFollowing(path, O_RDWR | O_CREAT);
  // A lock held elsewhere makes flock fail with EWOULDBLOCK, which returns false instead of
  // throwing.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    handle_ = fd;
    return true;
  }
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return false;
  Fail(FileAction::CreateFile, path, std::strerror(err));
}

HeldFile::~HeldFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));  // releases the hold
}

ScratchFile::ScratchFile(const std::string& folder) : where_(folder) {
  if (where_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty folder means TMPDIR, or /tmp when TMPDIR is unset or empty.
    where_ = tmp && *tmp ? tmp : "/tmp";
  }
  // A file without a name, where the file system has them; else one named and unlinked at once.
  int fd = ::open(where_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly);
  // Only these errno values lead to the named fallback. Any other failure of the O_TMPFILE open is
  // reported as it is.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string path = where_ + "/tarvix-scratch-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) Fail(FileAction::CreateFile, where_, std::strerror(errno));
  handle_ = fd;
}

ScratchFile::~ScratchFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

void ScratchFile::WriteAt(uint64_t at, const char* data, size_t size) {
  while (size > 0) {
    // pwrite writes at the given offset and leaves the file position alone. at moves on with each
    // partial write.
    const ssize_t n = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FileAction::Write, where_, std::strerror(errno));
    if (n == 0) Fail(FileAction::Write, where_, "the system wrote nothing");
    data += n;
    at += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
}

size_t ScratchFile::ReadAt(uint64_t at, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out + got, size - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FileAction::Read, where_, std::strerror(errno));
    // A count of zero means the end of the file, so fewer bytes than asked come back, and 0 when
    // at lies past the end.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace platform::files
