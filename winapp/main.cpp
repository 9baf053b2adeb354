// The window program on Windows: one copy per executable path, the data module, the tray window
// with its icon and schedule, and the message loop until the tray window closes.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>

#include "winapp/InstanceGuard.h"
#include "winapp/TrayWindowWin32.h"
#include "windowcore/DataModule.h"
#include "windowcore/ProgramContext.h"

namespace {

bool HasArgument(const wchar_t* wanted) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  bool found = false;
  for (int i = 1; arguments && i < count; ++i) found = found || std::wcscmp(arguments[i], wanted) == 0;
  LocalFree(arguments);
  return found;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  winapp::InstanceGuard guard;
  if (!guard.First()) {
    guard.SignalFirst();
    return 0;
  }
  // The folder picker needs a single-threaded apartment on the window's thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  windowcore::ProgramContext context;
  // Started with the user's session: a user without an Admin.ini does not back up, and gets no
  // icon in the notification area.
  if (HasArgument(L"--autostart") && !context.ReadSettings().fileExists) return 0;
  windowcore::DataModule dataModule(context);
  int exitCode = 0;
  {
    winapp::TrayWindowWin32 tray(instance, guard.WindowClass(), context, dataModule);
    tray.Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    exitCode = static_cast<int>(message.wParam);
  }
  CoUninitialize();
  return exitCode;
}
