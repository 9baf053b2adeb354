/*
 * Runs one copy pass on the terminal. It queues the run for its destinations, then calls
 * CopyQueued once with a stop flag that is never set, and prints one line per outcome. A failure
 * to queue is written to the chosen folder's run log as well as to standard error. Only a failed
 * queue, a failed pass or a Failed outcome turn the exit status to 1.
 */
#include "tools/copy/CopyReport.h"

#include <atomic>
#include <cstdio>

#include "run/RunLog.h"

namespace tools {

int CopyOnTerminal(const char* program, const copies::CopySettings& settings, const std::string& chosenFolder,
                   const std::string& runFolder) {
  try {
    copies::QueueRun(settings, chosenFolder, runFolder);
  } catch (const std::exception& e) {
    // The failure also goes into the chosen folder's run log, so it is recorded next to the runs
    // and not only on the terminal.
    run::RunLog(chosenFolder, runfiles::SystemClock()).Line(std::string("cópia: não realizada: ") + e.what());
    std::fprintf(stderr, "%s: copy: not made: %s\n", program, e.what());
    return 1;
  }
  // Never set, so the pass is not cut short.
  const std::atomic<bool> never{false};
  copies::PassReport report;
  try {
    report = copies::CopyQueued(chosenFolder, settings.waitHours, never, runfiles::SystemClock(),
                                copies::DestinationsFor(settings.remote));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: copy: %s\n", program, e.what());
    return 1;
  }
  // Busy counts as success: the run stays queued and the other process copies it.
  if (report.busy) {
    std::printf("copy: queued; another process is copying from %s and takes it too\n", chosenFolder.c_str());
    return 0;
  }
  int status = 0;
  // Only Failed sets status 1. Waiting and Dropped keep 0, and retention files that could not be
  // deleted are reported without changing the status.
  for (const copies::CopyOutcome& o : report.outcomes) {
    using Kind = copies::CopyOutcome::Kind;
    switch (o.kind) {
      case Kind::Whole:
        std::printf("copied: %s to %s (%zu files sent, %zu already there, %llu bytes)\n", o.run.c_str(),
                    o.destination.c_str(), o.result.filesSent, o.result.filesKept,
                    static_cast<unsigned long long>(o.result.bytesSent));
        for (const std::string& path : o.result.retention.deleted) std::printf("copy deleted: %s\n", path.c_str());
        for (const std::string& f : o.result.retention.failures)
          std::fprintf(stderr, "%s: copy: could not delete %s\n", program, f.c_str());
        break;
      case Kind::Waiting:
        std::printf("copy waiting: %s to %s: %s (queued; tried again by the next run or tarvix-copy)\n", o.run.c_str(),
                    o.destination.c_str(), o.detail.c_str());
        break;
      case Kind::Failed:
        std::fprintf(stderr, "%s: copy failed: %s to %s: %s\n", program, o.run.c_str(), o.destination.c_str(),
                     o.detail.empty() ? o.reason.c_str() : o.detail.c_str());
        status = 1;
        break;
      case Kind::Dropped:
        std::printf("copy dropped: %s to %s: the local run is gone\n", o.run.c_str(), o.destination.c_str());
        break;
    }
  }
  return status;
}

}  // namespace tools
