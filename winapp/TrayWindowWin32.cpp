/*
 * Implements the tray window's view. The constructor registers the window class under the per-path
 * name and creates and centres the window. It then builds the controls and prepares the
 * notification-area record. Last, it creates the windowcore::TrayWindow core and starts the
 * schedule timer and a one-off load timer. Handle turns button clicks, timer ticks, icon clicks,
 * balloon ends and a later copy's kShowYourself into calls on the core. The core drives the
 * window, icon, balloon and timers back through the view overrides. Closing destroys the window,
 * which ends main's message loop.
 */
#include "winapp/TrayWindowWin32.h"

#include <commctrl.h>

#include <cwchar>

#include "platform/LocalTime.h"
#include "winapp/BackupWindowWin32.h"
#include "winapp/InstanceGuard.h"
#include "winapp/Win32Dialogs.h"
#include "winapp/Win32Text.h"
#include "windowcore/OperatorText.h"

namespace winapp {
namespace {

// Control IDs start at 100. The etched frame uses 0 instead and has no command handling.
enum ControlId { kTitle = 100, kNotice, kBackupButton, kQuitButton };
// Both timers belong to window_ and arrive as WM_TIMER with these IDs in w.
enum TimerId : UINT_PTR { kScheduleTimer = 1, kLoadTimer = 2 };
// The icon's callback message; the shell sends it with the mouse or balloon event in l.
constexpr UINT kIconMessage = WM_APP + 1;
// Without WS_THICKFRAME or WS_MAXIMIZEBOX the window keeps its designed size.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int kLoadDelayMs = 10000;

// The notice, paragraph by paragraph; trailing blanks and empty paragraphs belong to it.
constexpr const char* kNoticeText =
    "O Backup é feito por um programa externo, o qual deverá ser instalado \r\n"
    "em seu computador (lembrando que deve ser efetuado e configurado \r\n"
    "somente no servidor porque é neste computador que residem os \r\n"
    "arquivos de dados). É de total responsabilidade do usuário, efetuar os \r\n"
    "backups, isentando assim a Empresa de Desenvolvimento de \r\n"
    "qualquer responsabilidade.\r\n"
    "\r\n"
    "Faça Backup regularmente, e nele adicione todos os dados do Sistema.\r\n"
    "\r\n"
    "Obs.: Todo o procedimento de backup, mal uso, procedimentos de má \r\n"
    "configuração,é de inteira responsabilidade do usuário. A Empresa de \r\n"
    "Desenvolvimento não \r\n"
    "se responsabiliza por tais procedimentos.\r\n";

// Copies at most N-1 characters and always terminates, so a long text is cut rather than
// overrunning the buffer. szTip holds 128 characters, so at most 127 of a hint survive.
template <size_t N>
void CopyInto(wchar_t (&target)[N], const std::wstring& text) {
  wcsncpy(target, text.c_str(), N - 1);
  target[N - 1] = L'\0';
}

}  // namespace

TrayWindowWin32::TrayWindowWin32(HINSTANCE instance, const std::wstring& windowClass,
                                 windowcore::ProgramContext& context, windowcore::DataModule& dataModule)
    : instance_(instance),
      context_(context),
      dataModule_(dataModule),
      font_(layout_.Font(L"MS Sans Serif", 11)),
      titleFont_(layout_.Font(L"Century Gothic", 24)),
      noticeFont_(layout_.Font(L"MS Sans Serif", 13)),
      icon_(LoadIconW(instance, L"IDI_APP")) {
  // Falls back to the system's generic application icon when the resource is absent.
  if (!icon_) icon_ = LoadIconW(nullptr, IDI_APPLICATION);
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = Procedure;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // The name comes from InstanceGuard, so a later copy's FindWindowW finds exactly this window.
  c.lpszClassName = windowClass.c_str();
  c.hIcon = icon_;
  RegisterClassExW(&c);
  // Registers the backup window's class here, before OpenBackupWindow can create one.
  BackupWindowWin32::RegisterClass(instance);
  // The shell broadcasts this message when the taskbar is recreated. Handle compares incoming
  // messages against the ID registered here.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

  // WindowSize scales the designed client area and then adds the caption and borders.
  const SIZE size = layout_.WindowSize(465, 374, kStyle, 0);
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Centred in the work area, which excludes the taskbar. For example, a 1920 by 1040 area and a
  // 481 by 413 window give left (1920 - 481) / 2 = 719 and top (1040 - 413) / 2 = 313. The pointer
  // `this` goes into lpCreateParams for Procedure.
  window_ = CreateWindowExW(0, windowClass.c_str(), L"Tarvix - Suporte: (49) 3222-4560", kStyle,
                            area.left + (area.right - area.left - size.cx) / 2,
                            area.top + (area.bottom - area.top - size.cy) / 2, size.cx, size.cy, nullptr, nullptr,
                            instance, this);
  // By now Procedure has set window_ at WM_NCCREATE, so the controls get the right parent.
  Build();

  // uFlags is left unset here; each later call sets only the fields it changes.
  iconData_.cbSize = sizeof iconData_;
  iconData_.hWnd = window_;
  iconData_.uID = 1;
  iconData_.uCallbackMessage = kIconMessage;
  iconData_.hIcon = icon_;

  // The core is created last. Until then Handle skips commands, icon messages and schedule ticks
  // because core_ is null.
  core_ = std::make_unique<windowcore::TrayWindow>(context_, dataModule_, static_cast<windowcore::TrayView&>(*this));
  core_->Create();
  StartTimer();
  // The data module reads Admin.ini and connects a little after start, as the program settles.
  SetTimer(window_, kLoadTimer, kLoadDelayMs, nullptr);
}

TrayWindowWin32::~TrayWindowWin32() {
  // The icon is removed while the window still exists. The fonts are deleted only after the window
  // and the controls that use them are gone.
  SetIconActive(false);
  // After WM_CLOSE the window is already destroyed, so IsWindow stops a second DestroyWindow.
  if (IsWindow(window_)) DestroyWindow(window_);
  DeleteObject(font_);
  DeleteObject(titleFont_);
  DeleteObject(noticeFont_);
}

void TrayWindowWin32::Build() {
  // Not wrapped: where the designed face is missing, a wider one is cut at the edge, not folded.
  layout_.Place(window_, WC_STATICW, L"Informações sobre Backup", SS_LEFTNOWORDWRAP, 86, 9, 379, 30, kTitle,
                titleFont_);
  // Draws an etched frame around the notice and buttons, with no text and no font.
  layout_.Place(window_, WC_STATICW, L"", SS_ETCHEDFRAME, 1, 59, 458, 313, 0, nullptr);
  // The notice's own line breaks only (ES_AUTOHSCROLL turns word wrap off).
  layout_.Place(window_, WC_EDITW, Wide(kNoticeText).c_str(), ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 6, 63, 446,
                258, kNotice, noticeFont_);
  // Both buttons report clicks as WM_COMMAND carrying these IDs, which Handle checks.
  layout_.Place(window_, WC_BUTTONW, L"Copia de Segurança", WS_TABSTOP | BS_PUSHBUTTON, 8, 327, 146, 41, kBackupButton,
                font_);
  layout_.Place(window_, WC_BUTTONW, L"&Sair do Sistemas", WS_TABSTOP | BS_PUSHBUTTON, 312, 330, 146, 41, kQuitButton,
                font_);
}

// SW_SHOWMINNOACTIVE shows the window minimised without taking focus from the user's current
// window.
void TrayWindowWin32::Show() { ::ShowWindow(window_, minimised_ ? SW_SHOWMINNOACTIVE : SW_SHOW); }

// Messages that arrive before WM_NCCREATE find no pointer in GWLP_USERDATA and go to
// DefWindowProcW.
LRESULT CALLBACK TrayWindowWin32::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TrayWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // window_ is set here, before CreateWindowExW returns, so Handle can already use it for the
    // creation messages.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TrayWindowWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT TrayWindowWin32::Handle(UINT message, WPARAM w, LPARAM l) {
  // TaskbarCreated's ID is only known at run time, so it is tested before the switch rather than
  // as a case. While the icon is off, nothing is re-added.
  if (message == taskbarCreated_ && iconShown_) {
    // The shell restarted: the icon must be added again.
    UpdateIcon(NIM_ADD);
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (!core_) break;
      // LOWORD is the control ID and HIWORD is the notification code.
      if (LOWORD(w) == kBackupButton && HIWORD(w) == BN_CLICKED) core_->BackupByHand();
      // Quitting goes through WM_CLOSE, then WM_DESTROY posts the quit message with 0, which
      // becomes main's exit code.
      if (LOWORD(w) == kQuitButton && HIWORD(w) == BN_CLICKED) PostMessageW(window_, WM_CLOSE, 0, 0);
      return 0;
    case WM_CTLCOLORSTATIC:
      // Read-only edits also send WM_CTLCOLORSTATIC, so both the title and the notice paint on
      // white, like the class background.
      SetBkColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_TIMER:
      if (w == kScheduleTimer && core_) core_->Tick();
      if (w == kLoadTimer) LoadDataModule();
      return 0;
    case kIconMessage:
      if (!core_) break;
      if (l == WM_LBUTTONUP || l == WM_LBUTTONDBLCLK) core_->ShowRequested();
      if (l == NIN_BALLOONTIMEOUT || l == NIN_BALLOONUSERCLICK) core_->NoticeEnded();
      return 0;
    // Posted by a later copy's SignalFirst.
    case kShowYourself:
      if (core_) core_->ShowRequested();
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void TrayWindowWin32::LoadDataModule() {
  // Once: off before anything can fail.
  KillTimer(window_, kLoadTimer);
  // Because the timer is killed before the try, the error box below, whose message loop dispatches
  // WM_TIMER, cannot start a second load.
  try {
    dataModule_.CarregaConfiguracao();
  } catch (const std::exception& e) {
    // The error is shown, not rethrown, so a failed load leaves the window and the schedule timer
    // running.
    Message(windowcore::MessageKind::Error, windowcore::kProgramTitle, windowcore::ErrorText(e));
  }
}

// The uFlags in iconData_ decide which fields the shell reads for this action.
void TrayWindowWin32::UpdateIcon(DWORD action) { Shell_NotifyIconW(action, &iconData_); }

void TrayWindowWin32::Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) {
  // An active window, such as an open backup window, owns the box when there is one; otherwise the
  // tray window does.
  HWND owner = GetActiveWindow();
  ProgramDialogs().Message(owner ? owner : window_, kind, caption, text);
}

bool TrayWindowWin32::Ask(const std::string& caption, const std::string& text) {
  return ProgramDialogs().Ask(window_, caption, text);
}

std::optional<std::string> TrayWindowWin32::ChooseFolder(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;  // the tray window chooses no folder
}

void TrayWindowWin32::StartTimer() {
  // A running timer keeps its rhythm.
  if (timerRunning_) return;
  SetTimer(window_, kScheduleTimer, windowcore::TrayWindow::kTickMs, nullptr);
  timerRunning_ = true;
}

void TrayWindowWin32::StopTimer() {
  // KillTimer on a timer that is not running just fails, so StopTimer is harmless in any state.
  KillTimer(window_, kScheduleTimer);
  timerRunning_ = false;
}

void TrayWindowWin32::SetIconActive(bool active) {
  if (active == iconShown_) return;
  // Adding the icon needs the callback, icon and tip together. NIM_DELETE uses only hWnd and uID.
  iconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  UpdateIcon(active ? NIM_ADD : NIM_DELETE);
  iconShown_ = active;
}

void TrayWindowWin32::SetIconHint(const std::string& hint) {
  // While the icon is hidden the hint is only stored, and the NIF_TIP in SetIconActive's add sends
  // it later.
  CopyInto(iconData_.szTip, Wide(hint));
  iconData_.uFlags = NIF_TIP;
  if (iconShown_) UpdateIcon(NIM_MODIFY);
}

void TrayWindowWin32::ShowNotice(const std::string& title, const std::string& text) {
  CopyInto(iconData_.szInfoTitle, Wide(title));
  CopyInto(iconData_.szInfo, Wide(text));
  iconData_.dwInfoFlags = NIIF_WARNING;
  // Setting only NIF_INFO leaves the tip and icon as they are. While the icon is hidden, no
  // balloon appears.
  iconData_.uFlags = NIF_INFO;
  if (iconShown_) UpdateIcon(NIM_MODIFY);
}

void TrayWindowWin32::SetCaption(const std::string& caption) { SetWindowTextW(window_, Wide(caption).c_str()); }

void TrayWindowWin32::SetMinimised(bool minimised) {
  // minimised_ is kept so the next Show() uses it.
  minimised_ = minimised;
  // A hidden window stays hidden; the state applies when it is shown.
  if (IsWindowVisible(window_)) ::ShowWindow(window_, minimised ? SW_MINIMIZE : SW_RESTORE);
}

void TrayWindowWin32::HideWindow() { ::ShowWindow(window_, SW_HIDE); }

void TrayWindowWin32::ShowWindow() {
  // SW_RESTORE returns a minimised window to normal size before SW_SHOW makes a hidden one
  // visible. SetForegroundWindow then raises it, which the later copy's AllowSetForegroundWindow
  // permits when the request came from that copy.
  minimised_ = false;
  ::ShowWindow(window_, SW_RESTORE);
  ::ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

std::string TrayWindowWin32::ScheduleTimeText(std::time_t now) const {
  // tm counts months from 0 and years from 1900, hence the offsets; tm_mon 0 becomes wMonth 1.
  const std::tm t = platform::LocalTime(now);
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(t.tm_year + 1900);
  time.wMonth = static_cast<WORD>(t.tm_mon + 1);
  time.wDay = static_cast<WORD>(t.tm_mday);
  time.wHour = static_cast<WORD>(t.tm_hour);
  time.wMinute = static_cast<WORD>(t.tm_min);
  time.wSecond = static_cast<WORD>(t.tm_sec);
  wchar_t text[64] = {};
  // The user's long time format.
  if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, text, 64) == 0) return {};
  // Keeps the first five characters, so 09:30:15 gives 09:30. If formatting fails, the result is
  // an empty string.
  return Utf8(std::wstring(text).substr(0, 5));
}

windowcore::BackupWindowResult TrayWindowWin32::OpenBackupWindow(const std::string& unattendedFolder,
                                                                 std::function<void()> onRunEnd) {
  // The window lives on the stack only for RunModal, and its core's result is read before it is
  // destroyed.
  BackupWindowWin32 window(instance_, window_, context_, &dataModule_);
  // OnRunEnd is set before StartUnattended, so the callback is already in place for a run that the
  // unattended start begins.
  window.Core().OnRunEnd = std::move(onRunEnd);
  // An empty folder opens the window for the operator; a non-empty one starts an unattended run in
  // that folder.
  if (!unattendedFolder.empty()) window.Core().StartUnattended(unattendedFolder);
  window.RunModal();
  return window.Core().Result();
}

// Applies to every box shown through ProgramDialogs, not only the tray window's. A value of 0
// turns the time-out off.
void TrayWindowWin32::SetMessagesCloseAfter(int milliseconds) { ProgramDialogs().SetCloseAfter(milliseconds); }

void TrayWindowWin32::ReleaseMemory() {
  // Failures are of no consequence.
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace winapp
