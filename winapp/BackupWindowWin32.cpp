/*
 * Builds the Win32 window of a backup run and acts as the BackupView through which a
 * windowcore::BackupWindow core drives it. The core calls the view methods to set texts, bars and
 * messages, and the window forwards button clicks and close requests to the core. A worker thread
 * of the run does not touch the window; the core's bridge wakes it by posting kDrain, and the
 * window's own thread then calls Drain. RegisterClass must run before a window is constructed, and
 * RunModal holds the caller until the window is closed.
 */
#include "winapp/BackupWindowWin32.h"

#include <commctrl.h>
#include <shellapi.h>

#include "winapp/Win32Dialogs.h"
#include "winapp/Win32Text.h"

namespace winapp {
namespace {

// Control ids run upward from 100. WM_COMMAND tells the buttons apart by these ids.
enum ControlId { kPanel1 = 100, kLblPasta, kEdtPasta, kBtnLocalSalvar, kBtnOK, kBar2, kLbl2, kBar1, kLbl1, kMemo };
// A private message, posted by the bridge's wake from whatever thread calls it.
constexpr UINT kDrain = WM_APP + 3;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The band's colour, used both as the text background and as the brush returned for the band.
constexpr COLORREF kBandColour = RGB(0, 128, 192);

}  // namespace

void BackupWindowWin32::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = Procedure;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The system colour index plus one, the form a window class takes a system colour in.
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = kBackupWindowClass;
  c.hIcon = LoadIconW(instance, L"IDI_APP");
  RegisterClassExW(&c);
}

BackupWindowWin32::BackupWindowWin32(HINSTANCE instance, HWND owner, windowcore::ProgramContext& context,
                                     windowcore::DataModule* dataModule)
    : owner_(owner),
      font_(layout_.Font(L"Tahoma", 11)),
      bandFont_(layout_.Font(L"Tahoma", 21, true)),
      bandBrush_(CreateSolidBrush(kBandColour)) {
  const SIZE size = layout_.WindowSize(426, 353, kStyle, WS_EX_DLGMODALFRAME);
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  window_ = CreateWindowExW(
      WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kBackupWindowClass, L"Tarvix - Backup - 31-07-2023 / 19:30", kStyle,
      area.left + (area.right - area.left - size.cx) / 2, area.top + (area.bottom - area.top - size.cy) / 2, size.cx,
      size.cy, owner, nullptr, instance, this);
  Build();
  // The core is made only after Build, so every control handle the view methods use exists. Until
  // then WM_COMMAND and kDrain find core_ null and do nothing.
  core_ = std::make_unique<windowcore::BackupWindow>(context, dataModule, static_cast<windowcore::BackupView&>(*this));
  // The run's worker posts; this window's thread drains.
  HWND target = window_;
  // The wake captures the handle rather than this, and PostMessageW may be called from any thread.
  core_->Bridge().SetWake([target] { PostMessageW(target, kDrain, 0, 0); });
  // Create runs after the wake is set, so anything the core posts from then on reaches the window.
  core_->Create();
}

BackupWindowWin32::~BackupWindowWin32() {
  // The core goes first, while the window it may still reach exists. The GDI objects are deleted
  // only after the window that uses them is destroyed.
  core_.reset();
  for (const auto& delay : delays_) KillTimer(window_, delay.first);
  if (IsWindow(window_)) DestroyWindow(window_);
  DeleteObject(font_);
  DeleteObject(bandFont_);
  DeleteObject(bandBrush_);
  if (folderIcon_) DestroyIcon(folderIcon_);
}

void BackupWindowWin32::Build() {
  panel1_ =
      layout_.Place(window_, WC_STATICW, L"Panel1", SS_CENTER | SS_CENTERIMAGE, 0, 0, 426, 41, kPanel1, bandFont_);
  layout_.Place(window_, WC_STATICW, L"Pasta do Back-up", 0, 4, 44, 120, 13, kLblPasta, font_);
  edtPasta_ =
      layout_.Place(window_, WC_EDITW, L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 4, 63, 337, 19, kEdtPasta, font_);
  btnLocalSalvar_ =
      layout_.Place(window_, WC_BUTTONW, L"...", WS_TABSTOP | BS_PUSHBUTTON, 359, 53, 49, 41, kBtnLocalSalvar, font_);
  btnOK_ = layout_.Place(window_, WC_BUTTONW, L"&Gerar", WS_TABSTOP | BS_PUSHBUTTON, 4, 98, 75, 25, kBtnOK, font_);
  progressBar2_ = layout_.Place(window_, PROGRESS_CLASSW, L"", 0, 4, 135, 408, 17, kBar2, nullptr);
  lblProgress2_ =
      layout_.Place(window_, WC_STATICW, L"Arquivos a serem copiados", SS_CENTER, 4, 158, 405, 13, kLbl2, font_);
  progressBar1_ = layout_.Place(window_, PROGRESS_CLASSW, L"", 0, 4, 177, 408, 17, kBar1, nullptr);
  lblProgress1_ = layout_.Place(window_, WC_STATICW, L"0%", SS_CENTER, 4, 200, 408, 13, kLbl1, font_);
  mmoMensagens_ = layout_.Place(window_, WC_EDITW, L"",
                                WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, 3,
                                232, 400, 104, kMemo, font_);
  // Both bars start with a range of 0 to 100; SetTablesBar later replaces the range of the tables
  // bar.
  SendMessageW(progressBar2_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progressBar1_, PBM_SETRANGE32, 0, 100);
}

void BackupWindowWin32::RunModal() {
  // A window closed before it was shown never enters the loop.
  if (closed_) return;
  // The owner is disabled while the loop runs, which makes the window modal, and it is enabled
  // again however the loop ends.
  EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  MSG message;
  while (!closed_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, and both end the loop.
    if (got <= 0) {
      // The program is ending: the outer loop must see its quit message too.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // Lets Tab, Enter and Esc act as in a dialog; a message handled this way is not dispatched
    // again.
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EnableWindow(owner_, TRUE);
}

LRESULT CALLBACK BackupWindowWin32::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // WM_NCCREATE arrives before CreateWindowExW returns, so window_ is set here first. Messages
  // before it find no user data and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<BackupWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<BackupWindowWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT BackupWindowWin32::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // IDCANCEL is Esc (the window has no cancel button) and IDOK is Enter: neither does anything.
      if (!core_) break;
      if (LOWORD(w) == kBtnLocalSalvar && HIWORD(w) == BN_CLICKED) core_->ChooseFolderPressed();
      if (LOWORD(w) == kBtnOK && HIWORD(w) == BN_CLICKED) core_->GeneratePressed();
      return 0;
    case WM_CTLCOLORSTATIC:
      // Only the band gets white text on the band colour; other static controls keep the default.
      if (reinterpret_cast<HWND>(l) == panel1_) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        SetBkColor(reinterpret_cast<HDC>(w), kBandColour);
        return reinterpret_cast<LRESULT>(bandBrush_);
      }
      break;
    case WM_CLOSE:
      // The core may refuse a close. An accepted one only hides the window and sets closed_, which
      // ends RunModal's loop; the destructor destroys the window.
      if (!core_ || core_->CloseRequested()) {
        closed_ = true;
        ShowWindow(window_, SW_HIDE);
      }
      return 0;
    case WM_TIMER: {
      const auto found = delays_.find(w);
      // Timers that did not come from AfterDelay go to DefWindowProcW.
      if (found == delays_.end()) break;
      KillTimer(window_, w);
      // Each delay runs once. Its timer is killed and its entry removed before the call, so the
      // call may schedule a new delay without touching an entry still in use.
      const std::function<void()> call = std::move(found->second);
      delays_.erase(found);
      call();
      return 0;
    }
    case kDrain:
      // Drains what the worker posted, on this window's thread.
      if (core_) core_->Drain();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void BackupWindowWin32::Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) {
  ProgramDialogs().Message(window_, kind, caption, text);
}

bool BackupWindowWin32::Ask(const std::string& caption, const std::string& text) {
  return ProgramDialogs().Ask(window_, caption, text);
}

std::optional<std::string> BackupWindowWin32::ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                                           const std::string& startFolder) {
  return ProgramDialogs().ChooseFolder(window_, title, acceptLabel, startFolder);
}

void BackupWindowWin32::SetCompanyLine(const std::string& text) { SetWindowTextW(panel1_, Wide(text).c_str()); }

std::string BackupWindowWin32::FolderText() const { return Utf8(WindowText(edtPasta_)); }

void BackupWindowWin32::SetFolderText(const std::string& text) { SetWindowTextW(edtPasta_, Wide(text).c_str()); }

void BackupWindowWin32::ShowGenerate(bool shown) {
  // A hidden button is also disabled, so it cannot be reached from the keyboard either.
  EnableWindow(btnOK_, shown);
  ShowWindow(btnOK_, shown ? SW_SHOW : SW_HIDE);
}

void BackupWindowWin32::SetTablesBar(int position, int maximum) {
  // The range is set again on each call; for example, position 3 of maximum 12 fills a quarter of
  // the bar.
  SendMessageW(progressBar2_, PBM_SETRANGE32, 0, maximum);
  SendMessageW(progressBar2_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void BackupWindowWin32::SetTablesLabel(const std::string& text) { SetWindowTextW(lblProgress2_, Wide(text).c_str()); }

void BackupWindowWin32::SetTableProgress(int percent, const std::string& label) {
  SendMessageW(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  SetWindowTextW(lblProgress1_, Wide(label).c_str());
}

void BackupWindowWin32::ClearMessages() {
  SetWindowTextW(mmoMensagens_, L"");
  lines_ = 0;
}

void BackupWindowWin32::AddMessage(const std::string& line) {
  // Lines are separated with CRLF, as a multi-line edit control needs, and the first line gets no
  // separator.
  const std::wstring text = (lines_ > 0 ? L"\r\n" : L"") + Wide(line);
  const int end = GetWindowTextLengthW(mmoMensagens_);
  // The selection is set to the end and the new text replaces that empty selection, which appends
  // without rewriting the whole text.
  SendMessageW(mmoMensagens_, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(mmoMensagens_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  ++lines_;
}

void BackupWindowWin32::AfterDelay(int milliseconds, std::function<void()> call) {
  // Each call gets a new timer id, so pending delays never share one.
  const UINT_PTR id = nextTimer_++;
  delays_[id] = std::move(call);
  SetTimer(window_, id, static_cast<UINT>(milliseconds), nullptr);
}

// Posted rather than handled at once, so a close asked for by the core goes through the same
// WM_CLOSE path and its CloseRequested check.
void BackupWindowWin32::CloseWindow() { PostMessageW(window_, WM_CLOSE, 0, 0); }

}  // namespace winapp
