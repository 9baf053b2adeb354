#pragma once
// The program's main window and its presence in the notification area, in Qt: a notice about
// backups, a button for a backup by hand, a button to quit; a view over the tray window's
// behaviour (windowcore::TrayWindow), which owns the schedule.
#include <QTimer>
#include <QWidget>
#include <string>

#include "app/AppContext.h"
#include "windowcore/TrayWindow.h"

class QFrame;
class QPushButton;
class QTextEdit;
class TJvAppInstances;
class TJvTrayIcon;
class TRxLabel;

class TfrmSairBackup : public QWidget, private windowcore::TrayView {
 public:
  // A second copy of the program ends the program here (exit code 0), before anything is shown;
  // Ended() then tells a test that replaced the program's end.
  explicit TfrmSairBackup(app::TAppContext& context, QWidget* parent = nullptr);
  ~TfrmSairBackup() override;
  bool Ended() const { return ended_; }

  QWidget* Panel1;
  TRxLabel* RxLabel1;
  QFrame* Bevel1;
  QTextEdit* RichEdit1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
  QTimer tmr1;
  TJvTrayIcon* JvTrayIcon1;
  TJvAppInstances* JvAppInstances1;

  void tmr1Timer();
  void BitBtn2Click();
  void BitBtn1Click();

  // The first five characters of the time in the user's long time format.
  QString HoraAtual() const;

 protected:
  // The main window: closing it ends the program, also while it is hidden.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The view.
  void Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) override;
  bool Ask(const std::string& caption, const std::string& text) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                          const std::string& startFolder) override;
  void StartTimer() override;
  void StopTimer() override;
  void SetIconActive(bool active) override;
  void SetIconAnimated(bool animated) override;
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

  // setWindowState that never shows a hidden window.
  void DefinirEstadoDaJanela(Qt::WindowStates estado);

  app::TAppContext& FContext;
  std::unique_ptr<windowcore::TrayWindow> core_;
  bool ended_ = false;
};

// Trims the process's memory, ignoring failures, then lets pending messages be handled.
void LiberaMemoria();
