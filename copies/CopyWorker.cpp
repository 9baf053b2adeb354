/*
 * Runs copy jobs one at a time, in arrival order, on a single background thread. AfterRun queues
 * the finished run for its destinations and then tries the queue, while Retry only tries the
 * queue. Failures go to the run log and, through onFailed, to the caller. Destruction drops
 * pending jobs, sets stop_ to cut short a pass under way, and joins the thread.
 */
#include "copies/CopyWorker.h"

#include "copies/CopyPass.h"
#include "run/RunLog.h"

namespace copies {

CopyWorker::CopyWorker(std::function<void(const CopyNotice&)> onFailed, runfiles::Clock clock)
    : onFailed_(std::move(onFailed)), clock_(std::move(clock)), thread_([this] { Work(); }) {}

CopyWorker::~CopyWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    // Jobs still waiting here are dropped and never run.
    jobs_.clear();
  }
  // stop_ reaches a CopyQueued already running, which ends between blocks with CopyStopped.
  stop_ = true;
  changed_.notify_all();
  thread_.join();
}

void CopyWorker::AfterRun(const run::AdminSettings& settings, const std::string& chosenFolder,
                          const std::string& runFolder) {
  if (!settings.copyDestinations.empty()) Add({settings, chosenFolder, runFolder});
}

void CopyWorker::Retry(const run::AdminSettings& settings, const std::string& chosenFolder) {
  if (!settings.copyDestinations.empty()) Add({settings, chosenFolder, ""});
}

void CopyWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // busy_ covers a job already taken off jobs_ but still running.
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void CopyWorker::Add(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void CopyWorker::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // busy_ is set under the same lock as the pop, so WaitIdle never sees an empty list while a
      // job is in hand.
      busy_ = true;
    }
    Do(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void CopyWorker::Do(const Job& job) {
  const CopySettings settings = CopySettingsOf(job.settings);
  run::RunLog log(job.chosenFolder, clock_);
  try {
    // An empty runFolder marks a Retry. If queueing fails, the pass below still tries the copies
    // queued earlier.
    if (!job.runFolder.empty()) QueueRun(settings, job.chosenFolder, job.runFolder, clock_);
  } catch (const std::exception& e) {
    const std::string reason = std::string("cópia não realizada: ") + e.what();
    log.Line(reason);
    onFailed_({"", RunName(job.runFolder), reason});
  }
  try {
    const PassReport report =
        CopyQueued(job.chosenFolder, settings.waitHours, stop_, clock_, DestinationsFor(settings.remote));
    // Only copies that became failed with this attempt are reported, so the operator hears of each
    // once.
    for (const CopyOutcome& o : report.outcomes)
      if (o.newlyFailed) onFailed_({o.destination, o.run, "cópia para " + o.destination + ": " + o.reason});
  } catch (const CopyStopped&) {
    // The program is ending: the copy stays queued for the next start.
  } catch (const std::exception& e) {
    const std::string reason = std::string("cópias: a fila não pôde ser lida ou gravada: ") + e.what();
    log.Line(reason);
    // For a Retry, RunName("") finds no delimiter and returns "", so the notice names no run.
    onFailed_({"", RunName(job.runFolder), reason});
  }
}

}  // namespace copies
