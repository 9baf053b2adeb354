#pragma once
// The copies that follow the program's runs, made on a thread of their own so that they never
// delay or block a run or a window: the window hands a run over once it has closed, and hears
// back only about copies that failed, to raise a notice from the tray.
//
//   copies::CopyWorker worker([&](const copies::CopyNotice& n) { /* post to the UI thread */ });
//   worker.AfterRun(run::ReadAdminSettings(ini), chosenFolder, runFolder);   // a complete (verified) run
//   worker.Retry(run::ReadAdminSettings(ini), chosenFolder);                 // at start-up, on the schedule
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "run/AdminSettings.h"
#include "runfiles/RunFolder.h"

namespace copies {

// The tray's title for a CopyNotice.
inline constexpr const char* kCopyFailedTitle = "Cópia externa não realizada";

struct CopyNotice {
  std::string destination;  // empty when no destination was tried (an unusable key)
  std::string run;
  std::string reason;  // Portuguese: the notice's text
};

class CopyWorker {
 public:
  // onFailed is called on the worker's thread, once per copy that becomes failed.
  explicit CopyWorker(std::function<void(const CopyNotice&)> onFailed, runfiles::Clock clock = runfiles::SystemClock());
  // Stops the copy in progress at its next block (it stays queued on disk) and waits for it.
  ~CopyWorker();
  CopyWorker(const CopyWorker&) = delete;
  CopyWorker& operator=(const CopyWorker&) = delete;

  // Return at once. AfterRun queues a complete (and, when asked, verified) run for the
  // destinations of [COPIAS] and copies it; Retry tries what the queue of chosenFolder holds.
  // Without destinations both do nothing.
  void AfterRun(const run::AdminSettings& settings, const std::string& chosenFolder, const std::string& runFolder);
  void Retry(const run::AdminSettings& settings, const std::string& chosenFolder);

  // Waits until every job handed over so far is done.
  void WaitIdle();

 private:
  struct Job {
    run::AdminSettings settings;
    std::string chosenFolder;
    std::string runFolder;  // empty: a retry
  };
  void Add(Job job);
  void Work();
  void Do(const Job& job);

  std::function<void(const CopyNotice&)> onFailed_;
  runfiles::Clock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool ending_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once the rest exists
};

}  // namespace copies
