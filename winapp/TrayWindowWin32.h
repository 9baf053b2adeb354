#pragma once
// The tray window with Windows' own controls and the notification-area icon: the notice, the
// company's caption, "Copia de Segurança" and the quit button; a view over the tray window's
// behaviour (windowcore::TrayWindow), which owns the schedule.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "winapp/Controls.h"
#include "windowcore/TrayWindow.h"

namespace winapp {

class TrayWindowWin32 final : private windowcore::TrayView {
 public:
  TrayWindowWin32(HINSTANCE instance, const std::wstring& windowClass, windowcore::ProgramContext& context,
                  windowcore::DataModule& dataModule);
  ~TrayWindowWin32() override;

  // Shows the window as the core left it (minimised at start).
  void Show();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void Build();
  void LoadDataModule();
  void UpdateIcon(DWORD action);

  // The view.
  void Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) override;
  bool Ask(const std::string& caption, const std::string& text) override;
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&, const std::string&) override;
  void StartTimer() override;
  void StopTimer() override;
  void SetIconActive(bool active) override;
  void SetIconAnimated(bool) override {}
  void SetIconHint(const std::string& hint) override;
  void ShowNotice(const std::string& title, const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetMinimised(bool minimised) override;
  void HideWindow() override;
  void ShowWindow() override;
  std::string ScheduleTimeText(std::time_t now) const override;
  windowcore::BackupWindowResult OpenBackupWindow(const std::string& unattendedFolder,
                                                  std::function<void()> onRunEnd) override;
  void SetMessagesCloseAfter(int milliseconds) override;
  void ReleaseMemory() override;

  HINSTANCE instance_;
  windowcore::ProgramContext& context_;
  windowcore::DataModule& dataModule_;
  Layout layout_;
  HWND window_ = nullptr;
  HFONT font_, titleFont_, noticeFont_;
  HICON icon_;
  NOTIFYICONDATAW iconData_{};
  bool iconShown_ = false;
  bool timerRunning_ = false;
  bool minimised_ = false;
  UINT taskbarCreated_ = 0;
  std::unique_ptr<windowcore::TrayWindow> core_;
};

}  // namespace winapp
