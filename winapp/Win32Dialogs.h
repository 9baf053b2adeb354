#pragma once
// The operator's dialogs with Windows' own boxes and folder picker (in the system's language).
// While an unattended opening asks for it, every box closes by itself after a time: a message box
// has no time-out of its own, so a thread timer finds the box and answers it as a dismissal.
#include <windows.h>

#include <optional>
#include <string>

#include "windowcore/Dialogs.h"

namespace winapp {

class Win32Dialogs {
 public:
  void Message(HWND owner, windowcore::MessageKind kind, const std::string& caption, const std::string& text);
  bool Ask(HWND owner, const std::string& caption, const std::string& text);
  // Needs COM in a single-threaded apartment on this thread.
  std::optional<std::string> ChooseFolder(HWND owner, const std::string& title, const std::string& acceptLabel,
                                          const std::string& startFolder);
  // 0, or the time after which boxes close by themselves.
  void SetCloseAfter(int milliseconds) { closeAfterMs_ = milliseconds; }

 private:
  int Box(HWND owner, const std::string& caption, const std::string& text, UINT type, int dismissal);
  int closeAfterMs_ = 0;
};

// The program's one set of dialogs.
Win32Dialogs& ProgramDialogs();

}  // namespace winapp
