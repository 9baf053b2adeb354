/*
 * Shows message boxes and the folder picker for ProgramDialogs' single object. Box wraps
 * MessageBoxW. When a close-after time is set, Box records this thread and the dismissal answer in
 * the thread-local openBox and starts a thread timer. The box's own message loop dispatches that
 * timer, and its callback posts the dismissal to the thread's visible dialog window.
 */
#include "winapp/Win32Dialogs.h"

#include <shobjidl.h>

#include "winapp/Win32Text.h"

namespace winapp {
namespace {

// The box a running timer closes and the answer that stands for "dismissed".
struct OpenBox {
  DWORD thread = 0;
  int dismissal = IDOK;
};
// Being thread_local, the record belongs to the thread that shows the box, which is the thread the
// timer callback runs on.
thread_local OpenBox openBox;

BOOL CALLBACK CloseBoxOfThread(HWND window, LPARAM) {
  wchar_t kind[16] = {};
  GetClassNameW(window, kind, 16);
  // The standard dialog class: the message box this thread shows now.
  if (std::wstring(kind) == L"#32770" && IsWindowVisible(window)) {
    // Posting the dismissal ID as WM_COMMAND acts like pressing that button: IDOK for Message and
    // IDNO for Ask. FALSE stops the search at the first match.
    PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(openBox.dismissal), 0);
    return FALSE;
  }
  return TRUE;
}

void CALLBACK CloseBoxTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // Killed before the search, so each box is answered at most once.
  KillTimer(nullptr, timer);
  EnumThreadWindows(openBox.thread, CloseBoxOfThread, 0);
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

Win32Dialogs& ProgramDialogs() {
  static Win32Dialogs dialogs;
  return dialogs;
}

int Win32Dialogs::Box(HWND owner, const std::string& caption, const std::string& text, UINT type, int dismissal) {
  UINT_PTR timer = 0;
  // The outer record is saved and restored, so a box opened from within another box's message loop
  // hands the record back to the box still waiting.
  const OpenBox outer = openBox;
  if (closeAfterMs_ > 0) {
    openBox = {GetCurrentThreadId(), dismissal};
    // A null window and ID 0 make SetTimer return a new ID. If it fails, timer stays 0 and the box
    // waits for the user.
    timer = SetTimer(nullptr, 0, static_cast<UINT>(closeAfterMs_), CloseBoxTimer);
  }
  // MB_SETFOREGROUND brings the box to the front even while the program sits in the tray.
  const int answer = MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type | MB_SETFOREGROUND);
  // A box answered before the time-out cancels its timer here.
  if (timer) KillTimer(nullptr, timer);
  openBox = outer;
  return answer;
}

void Win32Dialogs::Message(HWND owner, windowcore::MessageKind kind, const std::string& caption,
                           const std::string& text) {
  const UINT icon = kind == windowcore::MessageKind::Error     ? MB_ICONERROR
                    : kind == windowcore::MessageKind::Warning ? MB_ICONWARNING
                                                               : 0;
  Box(owner, caption, text, MB_OK | icon, IDOK);
}

bool Win32Dialogs::Ask(HWND owner, const std::string& caption, const std::string& text) {
  // A question that times out counts as No.
  return Box(owner, caption, text, MB_YESNO | MB_ICONQUESTION, IDNO) == IDYES;
}

std::optional<std::string> Win32Dialogs::ChooseFolder(HWND owner, const std::string& title,
                                                      const std::string& acceptLabel, const std::string& startFolder) {
  Released<IFileOpenDialog> dialog;
  // Released calls Release on every return path below.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
    return std::nullopt;
  dialog.p->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog.p->SetTitle(Wide(title).c_str());
  dialog.p->SetOkButtonLabel(Wide(acceptLabel).c_str());
  if (!startFolder.empty()) {
    Released<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(Wide(startFolder).c_str(), nullptr, IID_PPV_ARGS(&start.p))))
      dialog.p->SetFolder(start.p);
    dialog.p->SetFileName(Wide(startFolder).c_str());
  }
  // Cancelling makes Show fail, which also returns no folder.
  if (FAILED(dialog.p->Show(owner))) return std::nullopt;
  Released<IShellItem> chosen;
  if (FAILED(dialog.p->GetResult(&chosen.p))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  const std::string folder = Utf8(path);
  // The shell allocates the path with the COM task allocator, so it is freed only after being
  // copied to UTF-8.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace winapp
