#pragma once
// What follows a run, the same for the backup window and tarvix-dump --all: the verification
// (when asked), its lines in the run log, retention, which only a whole (and, when asked,
// proven) run lets delete anything, and the owner's alerts: a run that is not proven queues its
// mail, a proven one its check-in. Nothing here waits on a mail or web server: the caller
// delivers afterwards (alerts::Alerts::Deliver, or alerts::AlertCourier off a window's thread).
#include <atomic>
#include <optional>
#include <string>

#include "alerts/AlertSettings.h"
#include "replay/ConnectionSettings.h"
#include "replay/VerifyRun.h"
#include "run/Retention.h"
#include "runfiles/RunFolder.h"

namespace restore {

struct AfterRunRequest {
  ConnectionSettings settings;  // those of the run's connection
  std::string database;
  std::string chosenFolder;
  std::string runFolder;
  bool runComplete = false;
  bool verify = false;
  int keep = 0;                  // complete runs kept (0: all)
  std::string keepIgnored;       // MANTER's text when it was not a number of 0 or more
  unsigned threads = 1;          // connections of the verification
  alerts::AlertSettings alerts;  // who is told; nobody by default
  std::string failures;          // why the run is not whole, in Portuguese (run::RunFailuresText)
  runfiles::Clock clock = runfiles::SystemClock();
  // Set (by another thread) to stop the verification; the run then counts as not proven.
  const std::atomic<bool>* cancel = nullptr;
};

// What a person watching is told, as it happens.
class AfterRunObserver : public VerifyObserver {
 public:
  virtual void VerificationStarting() {}
  virtual void TableVerified(const TableVerdict&) {}
  virtual void VerificationNotDone(const std::string& /*why*/) {}
  virtual void RunDeleted(const std::string& /*path*/) {}
  virtual void DeleteFailed(const std::string& /*failure*/) {}
};

struct AfterRunOutcome {
  bool proven = false;                 // the run is whole and, when asked, verified
  std::optional<VerifyReport> report;  // when the verification ran
  std::string verifyError;             // when it was asked for and could not run
  run::RetentionResult retention;
};

AfterRunOutcome FinishRun(const AfterRunRequest& request, AfterRunObserver& observer);

}  // namespace restore
