#include "platform/CommandLine.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include "platform/TextEncoding.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without the wide line (out of memory) the narrow one is all there is.
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view w(wide[i]);
    args.push_back(Utf16ToUtf8(std::u16string(w.begin(), w.end())));
  }
  LocalFree(wide);
  return args;
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

// A console, not merely a character device (NUL is one too).
bool IsTerminal(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::optional<std::string> ReadLineWithoutEcho() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return std::nullopt;
  SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::u16string line;
  wchar_t piece[256];
  DWORD got = 0;
  while (ReadConsoleW(in, piece, 256, &got, nullptr) && got > 0) {
    line.append(reinterpret_cast<const char16_t*>(piece), got);
    if (line.back() == u'\n') break;
  }
  SetConsoleMode(in, mode);
  while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
  return Utf16ToUtf8(line);
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

namespace {

void (*stopCallback)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  stopCallback();
  // Windows ends the process when this returns from a closing console: give the work the
  // few seconds it has to put things back.
  if (event == CTRL_CLOSE_EVENT) Sleep(4000);
  return TRUE;
}

}  // namespace

void CallOnStopRequest(void (*onStop)()) {
  stopCallback = onStop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace platform
