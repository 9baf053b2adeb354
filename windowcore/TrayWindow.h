#pragma once
// The tray window's behaviour, without a toolkit: the schedule's 30-second tick with its four
// slots, the unattended runs into PASTA and the missed slots, the icon's hint and notices, the
// backup by hand, and the window shown again on request.
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alerts/AlertCourier.h"
#include "binlog/CaptureThread.h"
#include "copies/CopyWorker.h"
#include "windowcore/DataModule.h"
#include "windowcore/ProgramContext.h"
#include "windowcore/TrayView.h"

namespace windowcore {

class TrayWindow {
 public:
  static constexpr int kTickMs = 30000;

  TrayWindow(ProgramContext& context, DataModule& dataModule, TrayView& view);
  ~TrayWindow();

  // Icon on, animated, window minimised.
  void Create();
  void Tick();
  void BackupByHand();
  // A click or a double click on the icon, or a second copy of the program: the window comes back.
  void ShowRequested();
  // The balloon has gone (timed out or clicked).
  void NoticeEnded();
  bool NoticeShowing() const { return noticeShowing_; }

 private:
  void ScheduledOpening(const std::string& time);
  void RestoreSchedule();
  void RunClosingSteps();
  void Notice(const std::string& title, const std::string& text);
  void NoticeOutcome(const BackupWindowResult& result);
  void UpdateHint();
  void LogNotStarted(const std::string& folder, const std::string& reason);
  // The owner's alerts: the schedule's own events, then delivery off this thread; what could not
  // be delivered comes back as a notice at a later tick.
  void TellOwner(bool watch);
  void NoticeDeliveryProblems();
  // A proven run goes to the destinations of [COPIAS], after its window has closed.
  void CopyOffTheMachine(const BackupWindowResult& result);
  // The binary log's capture into PASTA (BINLOG=S), started once Admin.ini asks for it.
  void KeepCapture(const run::AdminSettings& local);

  ProgramContext& context_;
  DataModule& dataModule_;
  TrayView& view_;
  bool runFinished_ = false;                    // the closing steps ran since the last backup window opened
  bool iconWanted_ = true;                      // what the schedule asked of the icon
  bool noticeShowing_ = false;                  // the icon stays while its balloon shows
  std::string lastUnattended_;                  // the time text of the last unattended run
  std::optional<std::time_t> lastHandledSlot_;  // the latest slot run, scheduled or caught up
  std::mutex deliveryMutex_;
  std::vector<std::string> deliveryProblems_;  // from the courier's thread, shown at the next tick
  std::set<std::string> noticedProblems_;
  std::unique_ptr<alerts::AlertCourier> courier_;
  std::unique_ptr<binlog::CaptureThread> capture_;
  std::vector<copies::CopyNotice> copyFailures_;  // from the copies' thread, shown at the next tick
  std::unique_ptr<copies::CopyWorker> copies_;
  std::string captureProblemShown_;  // a capture's problem is noticed once
};

}  // namespace windowcore
