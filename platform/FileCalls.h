#pragma once
// The file calls that differ per system: an output file held while it is written, and a rename
// that replaces. Paths are UTF-8 (wide calls on Windows, so any name works). Failures throw
// platform::FileError whose message is the system's reason alone, for the caller to name the
// file and what it was doing; its details say which call on which path failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/FileFailure.h"

namespace platform::files {

using platform::FileError;

// Throws the FileError of a failed call: the reason as its message.
[[noreturn]] void Fail(FileAction action, const std::string& path, const std::string& reason,
                       const std::string& target = {});

// The reason given when another process holds the file.
inline constexpr const char* kFileInUse = "The file is being used by another process";

class OutputFile {
 public:
  // Opens path for writing and reading, creating it when missing (readable by its owner only on
  // systems with permission bits; on Windows it takes the folder's access list). A regular file is held
  // exclusively (another holder makes this fail with kFileInUse) and only then cut to its first
  // `keep` bytes (emptied by default), writing going on after them; a device or a pipe is
  // written as it is. keep must not exceed the file's size.
  explicit OutputFile(const std::string& path, uint64_t keep = 0);
  ~OutputFile();  // closes, never throws
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // All of the bytes, or throws.
  void Write(const char* data, size_t size);
  // Asks the system to put what was written on the disk before it returns.
  void Sync();
  // After Sync: asks the system to drop its cached copy of the file's data, so that a read that
  // follows comes from the device (a pen drive that stores less than it claims shows it there).
  // Best effort; Windows keeps its cache.
  void ForgetCachedData() noexcept;
  // Throws when the system reports a failure; the file is closed afterwards in any case.
  void Close();
  bool IsOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a file descriptor, or a HANDLE
  std::string path_;
};

// Opens path for reading in binary mode; null with errno set when it cannot.
std::FILE* OpenForReading(const std::string& path);

// Whether users other than the owner may read the file, by its permission bits. False where the
// system keeps no such bits (Windows: access follows the folder's lists, a user's own folders
// being closed to others). Throws FileError when the file cannot be examined.
bool OthersMayRead(const std::string& path);

// Renames from over to, replacing a file of that name. Throws FileError with the reason.
void RenameReplacing(const std::string& from, const std::string& to);

// Appends bytes to the file (created when missing) in one append-mode write, so writers of
// small records never interleave within one. A symbolic link is refused, not followed. Throws
// FileError with the reason.
void AppendToFile(const std::string& path, const char* data, size_t size);

// Creates path with the bytes, readable by its owner only where the system has permission bits.
// An existing file (or a link) of that name is never replaced: that throws FileError with
// kFileExists. The bytes are on the disk when it returns.
inline constexpr const char* kFileExists = "a file of that name exists already";
void WriteNewFile(const std::string& path, const char* data, size_t size);

// A file of scratch bytes that no other process sees, gone when it is closed however the process
// ends (Linux: it never has a name; Windows: deleted on close). For bytes too many to hold in
// memory for a while.
class ScratchFile {
 public:
  // Makes it in folder; an empty folder means the system's folder for temporary files. Throws
  // FileError naming the folder.
  explicit ScratchFile(const std::string& folder);
  ~ScratchFile();  // never throws
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // All of the bytes at offset at, or throws FileError (a full disk).
  void WriteAt(uint64_t at, const char* data, size_t size);
  // Up to size bytes from offset at; fewer only at the file's end. Throws FileError.
  size_t ReadAt(uint64_t at, char* out, size_t size);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::string where_;  // the folder, for messages
};

// A file held exclusively by this process, across processes; the system lets go of it when the
// process ends, however it ends, so a hold never goes stale.
class HeldFile {
 public:
  // Creates the file when missing. False while another holder has it; throws FileError when
  // the file cannot be opened at all (a symbolic link is refused, not followed).
  bool TryHold(const std::string& path);
  ~HeldFile();  // lets go
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace platform::files
