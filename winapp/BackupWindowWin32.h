/*
 * Declares the backup window's Win32 side, which implements windowcore::BackupView privately and
 * owns the windowcore::BackupWindow core in core_. The tray window builds one on its stack, sets
 * the core's OnRunEnd and an optional unattended start through Core(), calls RunModal, and reads
 * the core's Result once RunModal has returned.
 */
#pragma once
// The backup window with Windows' own controls: the layout, captions and sizes of the window, a
// view over the backup window's behaviour (windowcore::BackupWindow). Shown modally by its opener.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "winapp/Controls.h"
#include "windowcore/BackupWindow.h"

namespace winapp {

// A fixed class name that every copy of the program shares, unlike the tray window's class, which
// InstanceGuard makes unique to each executable path.
inline constexpr const wchar_t* kBackupWindowClass = L"TarvixBackupWindow";

// Private inheritance means only the class itself can convert to windowcore::BackupView, so
// outside code reaches the behaviour through Core() and never calls the view methods.
class BackupWindowWin32 final : private windowcore::BackupView {
 public:
  // TrayWindowWin32's constructor calls this before OpenBackupWindow can create a window of this
  // class.
  static void RegisterClass(HINSTANCE instance);

  BackupWindowWin32(HINSTANCE instance, HWND owner, windowcore::ProgramContext& context,
                    windowcore::DataModule* dataModule);
  ~BackupWindowWin32() override;

  // Dereferences core_ without a check.
  windowcore::BackupWindow& Core() { return *core_; }
  // Shows the window and handles messages until it has closed.
  void RunModal();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void Build();

  // The view.
  void Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) override;
  bool Ask(const std::string& caption, const std::string& text) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                          const std::string& startFolder) override;
  void SetCompanyLine(const std::string& text) override;
  std::string FolderText() const override;
  void SetFolderText(const std::string& text) override;
  void ShowGenerate(bool shown) override;
  void SetTablesBar(int position, int maximum) override;
  void SetTablesLabel(const std::string& text) override;
  void SetTableProgress(int percent, const std::string& label) override;
  void ClearMessages() override;
  void AddMessage(const std::string& line) override;
  void AfterDelay(int milliseconds, std::function<void()> call) override;
  void CloseWindow() override;

  Layout layout_;
  HWND window_ = nullptr;
  HWND owner_;
  HFONT font_, bandFont_;
  HBRUSH bandBrush_;
  HICON folderIcon_ = nullptr;
  HWND panel1_ = nullptr, edtPasta_ = nullptr, btnLocalSalvar_ = nullptr, btnOK_ = nullptr;
  HWND progressBar2_ = nullptr, lblProgress2_ = nullptr, progressBar1_ = nullptr, lblProgress1_ = nullptr;
  HWND mmoMensagens_ = nullptr;
  int lines_ = 0;
  bool closed_ = false;
  UINT_PTR nextTimer_ = 1;
  std::map<UINT_PTR, std::function<void()>> delays_;
  std::unique_ptr<windowcore::BackupWindow> core_;
};

}  // namespace winapp
