#pragma once
// What the tray window's behaviour asks of the window and icon the operator sees. Every call
// comes on the window's own thread; texts are UTF-8.
#include <ctime>
#include <functional>
#include <string>

#include "windowcore/BackupWindow.h"
#include "windowcore/Dialogs.h"

namespace windowcore {

class TrayView : public Dialogs {
 public:
  // The schedule's timer: start keeps the rhythm of a running timer.
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  virtual void SetIconActive(bool active) = 0;
  virtual void SetIconAnimated(bool animated) = 0;
  virtual void SetIconHint(const std::string& hint) = 0;
  // A balloon from the icon; the view calls TrayWindow::NoticeEnded once it has gone.
  virtual void ShowNotice(const std::string& title, const std::string& text) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Minimised, or normal (a hidden window stays hidden; the state applies when it is shown).
  virtual void SetMinimised(bool minimised) = 0;
  virtual void HideWindow() = 0;
  // Shows the window in its normal state, in front, with the focus.
  virtual void ShowWindow() = 0;
  // The first five characters of the time in the user's long time format.
  virtual std::string ScheduleTimeText(std::time_t now) const = 0;
  // Opens a backup window modally and returns once it has closed; with a folder it runs by
  // itself (unattended). onRunEnd is the run's closing steps.
  virtual BackupWindowResult OpenBackupWindow(const std::string& unattendedFolder, std::function<void()> onRunEnd) = 0;
  // 0, or the time after which message boxes close by themselves.
  virtual void SetMessagesCloseAfter(int milliseconds) = 0;
  // Trims the process's memory (failures ignored).
  virtual void ReleaseMemory() = 0;
};

}  // namespace windowcore
