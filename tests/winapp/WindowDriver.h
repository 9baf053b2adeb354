#pragma once
// Drives another program's windows from outside, as an operator would: finds its windows by
// class and caption, reads and types into controls and presses buttons through window messages,
// and asks for pictures of a window.
#include <windows.h>

#include <functional>
#include <string>

namespace winapp_test {

class Program {
 public:
  Program(const std::wstring& exe, const std::wstring& arguments = L"");
  ~Program();
  DWORD Id() const { return info_.dwProcessId; }
  // The exit code, or STILL_ACTIVE when it has not ended within the time.
  DWORD WaitForExit(int milliseconds) const;

 private:
  PROCESS_INFORMATION info_{};
};

// Waits (up to the time) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds);

// A top-level window of the process whose class (when given) and caption (when given) match;
// null when there is none.
HWND TopWindow(DWORD process, const std::wstring& className, const std::wstring& caption);
HWND WaitForTopWindow(DWORD process, const std::wstring& className, const std::wstring& caption, int milliseconds);
// A message box of the process ("#32770") with this caption.
HWND WaitForBox(DWORD process, const std::wstring& caption, int milliseconds);
// The text of a message box.
std::wstring BoxText(HWND box);
// A child control with this text (a button's caption), or of this class by position.
HWND ChildByText(HWND parent, const std::wstring& text);
HWND ChildOfClass(HWND parent, const std::wstring& className, int index = 0);
std::wstring Text(HWND window);
void Type(HWND edit, const std::wstring& text);
// A click on a visible button.
void Press(HWND button);
// A button's command sent to its window, as a click would send it (also for a hidden button).
void Command(HWND window, HWND button);
void Answer(HWND box, int id);
// Asks for a picture of the window as the screen shows it: writes NAME.req (the window's place)
// into the folder and waits for NAME.done from whoever takes pictures there.
bool RequestPicture(HWND window, const std::wstring& folder, const std::wstring& name);

}  // namespace winapp_test
