/*
 * Drives another process's windows from a test. Program starts an executable, and on destruction
 * it ends the process if it is still running and closes its handles. TopWindow and the child
 * lookups walk windows with EnumWindows or EnumChildWindows, passing a Search or ChildSearch
 * struct through LPARAM to a callback that stores the match and stops the walk. The Wait functions
 * poll those lookups through WaitUntil every 50 ms until a deadline. Text is typed with a sent
 * WM_SETTEXT, while clicks and commands are posted and return at once. RequestPicture hands the
 * window's screen rectangle to another process through a .req file and waits for its .done file.
 */
#include "tests/winapp/WindowDriver.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace winapp_test {

Program::Program(const std::wstring& exe, const std::wstring& arguments) {
  // The executable is repeated in quotes as the first token of the command line. CreateProcessW
  // may write into the command line buffer, so it gets a mutable string's data().
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No handles are inherited, and default flags, environment and directory are used. info_ starts
  // zeroed, and its null hProcess is what the destructor and WaitForExit test for.
  CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
}

Program::~Program() {
  if (!info_.hProcess) return;
  // A zero-time wait gives WAIT_TIMEOUT only while the process still runs; that process is ended
  // with exit code 1 before its handles are closed.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
}

DWORD Program::WaitForExit(int milliseconds) const {
  // No process, a timeout or a failed wait all report STILL_ACTIVE, the same value a running
  // process's exit code reads.
  if (!info_.hProcess || WaitForSingleObject(info_.hProcess, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
    return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (!condition()) {
    // The condition is tried before the clock is read, so even a wait of 0 ms tests it once. For
    // 3000 ms asked at tick 10000, end is 13000, and false comes only from a poll after 13000.
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

std::wstring Text(HWND window) {
  DWORD_PTR length = 0;
  // Each message gives up after 5 s or when the target is hung, so a stuck window cannot block the
  // test.
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
  // One extra wide character is for the terminator WM_GETTEXT writes: a 5-character caption needs
  // a 6-character buffer.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  // WM_GETTEXT reports the characters copied without the terminator, so this resize drops the
  // trailing null.
  text.resize(copied);
  return text;
}

namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  // A class name longer than 255 characters comes back cut off.
  GetClassNameW(window, name, 256);
  return name;
}

struct Search {
  DWORD process;
  std::wstring className, caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchTop(HWND window, LPARAM parameter) {
  auto& s = *reinterpret_cast<Search*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != s.process) return TRUE;
  // rfind at position 0 is a prefix test, so a className of "Abc" matches a class "AbcDef". The
  // caption must match exactly.
  if (!s.className.empty() && ClassOf(window).rfind(s.className, 0) != 0) return TRUE;
  if (!s.caption.empty() && Text(window) != s.caption) return TRUE;
  s.found = window;
  // FALSE stops EnumWindows, so found holds the first match the walk reaches.
  return FALSE;
}

struct ChildSearch {
  std::wstring text, className;
  int index;
  HWND found = nullptr;
};

BOOL CALLBACK MatchChild(HWND window, LPARAM parameter) {
  auto& s = *reinterpret_cast<ChildSearch*>(parameter);
  if (!s.text.empty() && Text(window) == s.text) {
    s.found = window;
    return FALSE;
  }
  // The text match wins at once. Otherwise the class is compared without case, and index counts
  // down past earlier matches: index 2 skips two (2→1, 1→0) and takes the third. EnumChildWindows
  // also visits grandchildren.
  if (!s.className.empty() && _wcsicmp(ClassOf(window).c_str(), s.className.c_str()) == 0 && s.index-- == 0) {
    s.found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND TopWindow(DWORD process, const std::wstring& className, const std::wstring& caption) {
  // found starts null and stays null when no window matches.
  Search s{process, className, caption};
  EnumWindows(MatchTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitForTopWindow(DWORD process, const std::wstring& className, const std::wstring& caption, int milliseconds) {
  HWND found = nullptr;
  // The lambda keeps the last lookup, so a timeout returns null.
  WaitUntil([&] { return (found = TopWindow(process, className, caption)) != nullptr; }, milliseconds);
  return found;
}

HWND WaitForBox(DWORD process, const std::wstring& caption, int milliseconds) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = TopWindow(process, L"#32770", caption);
        // A box found before it is shown keeps the polling going. If time runs out, the last
        // window found is returned even if it is not visible.
        return found != nullptr && IsWindowVisible(found);
      },
      milliseconds);
  return found;
}

std::wstring BoxText(HWND box) {
  // The message box shows its text in a static control of id 0xFFFF.
  return Text(GetDlgItem(box, 0xFFFF));
}

HWND ChildByText(HWND parent, const std::wstring& text) {
  // An empty class name turns off the class branch of MatchChild.
  ChildSearch s{text, L"", 0};
  EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND ChildOfClass(HWND parent, const std::wstring& className, int index) {
  // Empty text turns off the text branch, leaving only class and index.
  ChildSearch s{L"", className, index};
  EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void Type(HWND edit, const std::wstring& text) {
  // Sent rather than posted, so it returns only after the target has taken the text.
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Press(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void Command(HWND window, HWND button) {
  // Builds the WM_COMMAND a click delivers to the parent: the control id in the low word,
  // BN_CLICKED in the high word, and the button's handle as lParam.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog's command id goes in wParam with notification 0 and no control handle.
void Answer(HWND box, int id) { PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0); }

bool RequestPicture(HWND window, const std::wstring& folder, const std::wstring& name) {
  RECT r{};
  // The rectangle is in screen coordinates and covers the whole window, borders included.
  GetWindowRect(window, &r);
  const std::filesystem::path request = std::filesystem::path(folder) / (name + L".req");
  const std::filesystem::path done = std::filesystem::path(folder) / (name + L".done");
  {
    // The inner scope closes the stream before the wait, so the request is fully written first.
    // Rect (100,50)-(740,530) writes "100 50 640 480".
    std::ofstream out(request, std::ios::binary);
    out << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top) << '\n';
  }
  // Waits a fixed 15 s; false when no .done file appears.
  return WaitUntil([&] { return std::filesystem::exists(done); }, 15000);
}

}  // namespace winapp_test
