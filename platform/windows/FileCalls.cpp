#include "platform/FileCalls.h"

#include <windows.h>

#include "platform/TextEncoding.h"
#include "platform/windows/SystemErrorText.h"

// windows.h names CreateFileA/W through a macro that would rename FileAction::CreateFile.
#undef CreateFile

namespace platform::files {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void FailLastError(FileAction action, const std::string& path, const std::string& target = {}) {
  Fail(action, path, windows::SystemErrorText(GetLastError()), target);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, uint64_t keep) : path_(path) {
  // No write sharing: a second writer is refused at the door, as another holder refuses us.
  const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION)
      Fail(FileAction::CreateFile, path, kFileInUse);
    FailLastError(FileAction::CreateFile, path);
  }
  // Only a file on disk is cut; a device (NUL, a console) or a pipe is written as it is.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(keep);
  if (GetFileType(h) == FILE_TYPE_DISK && (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    Fail(FileAction::CreateFile, path, windows::SystemErrorText(err));
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

OutputFile::~OutputFile() {
  if (IsOpen()) CloseHandle(Native(handle_));
}

void OutputFile::Write(const char* data, size_t size) {
  if (!IsOpen()) Fail(FileAction::Write, path_, "the file is closed");
  // WriteFile takes a DWORD size: larger blocks go in parts.
  constexpr size_t kMaxPart = 1u << 30;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(Native(handle_), data, static_cast<DWORD>(size < kMaxPart ? size : kMaxPart), &written, nullptr))
      FailLastError(FileAction::Write, path_);
    if (written == 0) Fail(FileAction::Write, path_, "the system wrote nothing");
    data += written;
    size -= written;
  }
}

void OutputFile::Sync() {
  if (!IsOpen()) Fail(FileAction::Write, path_, "the file is closed");
  if (!FlushFileBuffers(Native(handle_))) FailLastError(FileAction::Write, path_);
}

void OutputFile::ForgetCachedData() noexcept {}

void OutputFile::Close() {
  if (!IsOpen()) return;
  const BOOL ok = CloseHandle(Native(handle_));
  handle_ = kClosed;
  if (!ok) FailLastError(FileAction::Write, path_);
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(Wide(path).c_str(), L"rb"); }

bool OthersMayRead(const std::string& path) {
  if (GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) FailLastError(FileAction::Read, path);
  return false;
}

void RenameReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    FailLastError(FileAction::Rename, from, to);
}

void AppendToFile(const std::string& path, const char* data, size_t size) {
  // FILE_APPEND_DATA alone makes every write go to the end, as O_APPEND does.
  const HANDLE h = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailLastError(FileAction::CreateFile, path);
  DWORD written = 0;
  const BOOL ok = WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) Fail(FileAction::Write, path, windows::SystemErrorText(err));
  if (written != size) Fail(FileAction::Write, path, "the system wrote only part of it");
}

void WriteNewFile(const std::string& path, const char* data, size_t size) {
  const HANDLE h =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
      Fail(FileAction::CreateFile, path, kFileExists);
    FailLastError(FileAction::CreateFile, path);
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) && FlushFileBuffers(h);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) Fail(FileAction::Write, path, windows::SystemErrorText(err));
  if (written != size) Fail(FileAction::Write, path, "the system wrote only part of it");
}

bool HeldFile::TryHold(const std::string& path) {
  // An open without sharing is the hold on Windows: it ends with the handle.
  const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return false;
    FailLastError(FileAction::CreateFile, path);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

HeldFile::~HeldFile() {
  if (handle_ != kClosed) CloseHandle(Native(handle_));
}

ScratchFile::ScratchFile(const std::string& folder) : where_(folder) {
  std::wstring dir;
  if (folder.empty()) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) FailLastError(FileAction::CreateFile, "%TEMP%");
    dir.assign(buffer, n);
    where_ = Utf16ToUtf8(std::u16string(dir.begin(), dir.end()));
  } else {
    dir = Wide(folder);
  }
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(dir.c_str(), L"tvx", 0, name) == 0) FailLastError(FileAction::CreateFile, where_);
  // Hidden: it has a name beside the script for as long as it is open, which Explorer should not
  // show the operator. GetTempFileNameW made it empty, so it is opened as it is.
  SetFileAttributesW(name, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
  // No sharing, and deleted with the last handle: no other process reads it, nothing stays.
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    DeleteFileW(name);
    Fail(FileAction::CreateFile, where_, windows::SystemErrorText(err));
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

ScratchFile::~ScratchFile() {
  if (handle_ != kClosed) CloseHandle(Native(handle_));
}

namespace {

OVERLAPPED At(uint64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  return o;
}

// ReadFile and WriteFile take a DWORD size: larger spans go in parts.
constexpr size_t kMaxPart = 1u << 30;

}  // namespace

void ScratchFile::WriteAt(uint64_t at, const char* data, size_t size) {
  while (size > 0) {
    OVERLAPPED o = At(at);
    DWORD written = 0;
    if (!WriteFile(Native(handle_), data, static_cast<DWORD>(size < kMaxPart ? size : kMaxPart), &written, &o))
      FailLastError(FileAction::Write, where_);
    if (written == 0) Fail(FileAction::Write, where_, "the system wrote nothing");
    data += written;
    at += written;
    size -= written;
  }
}

size_t ScratchFile::ReadAt(uint64_t at, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    OVERLAPPED o = At(at + got);
    DWORD n = 0;
    const size_t part = size - got < kMaxPart ? size - got : kMaxPart;
    if (!ReadFile(Native(handle_), out + got, static_cast<DWORD>(part), &n, &o)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      FailLastError(FileAction::Read, where_);
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace platform::files
