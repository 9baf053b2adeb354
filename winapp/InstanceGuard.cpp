/*
 * Derives one key from the running executable's full path. The session-local mutex and the tray
 * window class are both named after that key. The guard records whether this process created the
 * mutex. A later copy uses the class name to find the first copy's window and post it
 * kShowYourself.
 */
#include "winapp/InstanceGuard.h"

#include <cstdint>
#include <cwctype>
#include <vector>

namespace winapp {
namespace {

std::wstring ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // GetModuleFileNameW returns the buffer's size when it truncates, so that result doubles the
    // buffer and retries.
    if (written < buffer.size()) return std::wstring(buffer.data(), written);
    buffer.resize(buffer.size() * 2);
  }
}

// A name for kernel objects and window classes: no backslashes, the same for every spelling
// of the path's case.
std::wstring KeyOf(const std::wstring& path) {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const wchar_t c : path) {
    hash ^= static_cast<uint64_t>(std::towlower(c));
    hash *= 1099511628211ULL;
  }
  wchar_t text[17];
  swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

InstanceGuard::InstanceGuard() {
  const std::wstring key = KeyOf(ExecutablePath());
  windowClass_ = L"TarvixBackupTray-" + key;
  mutex_ = CreateMutexW(nullptr, FALSE, (L"Local\\TarvixBackup-" + key).c_str());
  // A mutex that already existed is only opened. Neither that copy nor one whose creation failed
  // counts as first.
  first_ = mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

InstanceGuard::~InstanceGuard() {
  if (mutex_) CloseHandle(mutex_);
}

void InstanceGuard::SignalFirst() const {
  // Makes up to 50 tries, 100 ms apart, for about five seconds in all, giving a first copy that
  // has not yet created its window time to do so.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND first = FindWindowW(windowClass_.c_str(), nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      // Lets the first copy's process take the foreground when it shows itself.
      AllowSetForegroundWindow(process);
      PostMessageW(first, kShowYourself, 0, 0);
      return;
    }
    Sleep(100);
  }
}

}  // namespace winapp
