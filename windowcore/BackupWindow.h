#pragma once
// The backup window's behaviour, without a toolkit: its two connections, the choice of the
// destination folder, the run (on a thread of its own) with the lines and progress it shows,
// the close box during a run, the verification and retention after it, and the outcome its
// opener reads. A front end forwards the operator's actions here and shows what its view is told.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "access/MyConnection.h"
#include "access/MyTable.h"
#include "dump/MyDump.h"
#include "run/RunTypes.h"
#include "windowcore/BackupView.h"
#include "windowcore/DataModule.h"
#include "windowcore/ProgramContext.h"
#include "windowcore/ThreadBridge.h"

namespace windowcore {

// How the window's last run went, for its opener (the schedule's notice in the tray).
enum class Outcome { NotRun, Complete, Incomplete, NotDone };

// What a backup window's opener learns when it has closed.
struct BackupWindowResult {
  Outcome outcome = Outcome::NotRun;
  std::string reason;
  bool failureLogged = false;  // the run log already says why the run did not start
  // A whole (and, when asked, verified) run, for the copies that follow it; empty otherwise.
  std::string provenRunFolder;
  std::string chosenFolder;
};

class BackupWindow : private run::RunObserver {
 public:
  // dataModule may be null (a window without the program's data module, in tests).
  BackupWindow(ProgramContext& context, DataModule* dataModule, BackupView& view);
  ~BackupWindow() override;
  BackupWindow(const BackupWindow&) = delete;
  BackupWindow& operator=(const BackupWindow&) = delete;

  db::TMyConnection MyConnection1;
  db::TMyConnection conServidor;
  dump::TMyDump MyDump1;
  db::TMyTable MyTabela;

  // The front end's wake-up: it must call Drain() on the window's thread soon after.
  ThreadBridge& Bridge() { return bridge_; }
  void Drain() { bridge_.Drain(); }

  // Connects (a failure is shown and the window stays usable). Once, after the view exists.
  void Create();
  void ChooseFolderPressed();
  void GeneratePressed();
  // True when the window may close now; during a run or its verification it asks the operator,
  // and a yes stops the work, which then ends the window as at any run's end.
  bool CloseRequested();
  // An unattended scheduled opening: the run starts by itself into this folder, as if the
  // operator had chosen it and pressed "Gerar"; when it cannot get to its end, the window
  // closes by itself a minute later.
  void StartUnattended(const std::string& folder);
  static constexpr int kUnattendedCloseMs = 60000;

  // From the press of "Gerar" until the run has ended.
  bool Running() const { return generating_; }
  Outcome LastOutcome() const { return outcome_; }
  // The failures of the last run (or why it did not start), one per line.
  const std::string& OutcomeReason() const { return reason_; }
  // True when the run log already says why the run did not start.
  bool FailureLogged() const { return failureLogged_; }
  // What the opener learns: the outcome, and a proven run's folder for its copies.
  BackupWindowResult Result() const;

  // Called once a run has reached its end and closed the connections, before the window closes:
  // the opener's closing steps (the tray window's schedule and icon).
  std::function<void()> OnRunEnd;

 private:
  class AfterRunLines;

  void ConectarBanco();
  void Work(const std::string& chosenFolder);
  // Verification, retention and the owner's alerts (queued; the tray delivers them).
  void FinishAfterRun(const run::RunResult& result, const std::string& chosenFolder);
  void RunEnded(const run::RunResult& result);
  void RunNotDone(const std::string& reason, bool logged);
  void EndOnWindowThread(std::function<void()> end);
  void Message(const std::string& line);
  void ShowProgress(const std::u16string& name, int32_t num, int32_t percent);

  // The run's steps, on the worker thread.
  void RunFolderCreated(const std::string& folder) override;
  void SpaceShort(uint64_t available, uint64_t previousRun) override;
  void TablesListed(const std::vector<std::u16string>& tables) override;
  void RunStarting(size_t tableCount) override;
  void TableStarted(size_t index, size_t count, const std::u16string& table) override;
  void Progress(const std::u16string& name, int32_t num, int32_t count, int32_t percent) override;
  void TableFinished(size_t index, const run::TableOutcome& outcome) override;
  void RunFinished(const run::RunResult& result) override;
  bool StopRequested() override { return stop_.load(); }

  ProgramContext& context_;
  DataModule* dataModule_;
  BackupView& view_;
  ThreadBridge bridge_;
  std::thread worker_;

  bool generating_ = false;  // window's thread: from "Gerar" until the run has ended
  bool unattended_ = false;
  bool asking_ = false;               // the close box's question is open
  std::function<void()> pendingEnd_;  // a run's end that came while the question was open
  std::atomic<bool> working_{false};  // the worker runs (the run or its verification)
  std::atomic<bool> stop_{false};     // the operator asked to stop
  Outcome outcome_ = Outcome::NotRun;
  std::string reason_;
  bool failureLogged_ = false;
  std::string company_;                         // the shop's name as the window shows it, for the owner's alerts
  std::string provenRunFolder_, chosenFolder_;  // worker's, read once the run has ended

  // Worker thread only, while it runs.
  std::vector<std::string> failures_;
  std::u16string lastProgressName_;
  int32_t lastProgressPercent_ = -1;
  int progressEvents_ = 0;
  int percentShown_ = 0;  // window's thread
};

}  // namespace windowcore
