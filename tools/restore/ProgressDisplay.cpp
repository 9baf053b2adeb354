/*
 * Implements the observer that the replay reports to while tables are restored. On a terminal,
 * Progress redraws one ProgressLine with a percent and a summary. Elsewhere Progress does nothing,
 * and TableDone and Step write plain lines. Every message first clears the progress line so text
 * never lands inside it.
 */
#include "tools/restore/ProgressDisplay.h"

#include <chrono>

namespace restore {

// Failed falls out of the switch to the final return, so any value not matched above also reads
// "failed".
const char* StatusText(ReplayOutcome::Status status) {
  switch (status) {
    case ReplayOutcome::Status::Restored:
      return "restored";
    case ReplayOutcome::Status::Refused:
      return "refused";
    case ReplayOutcome::Status::Failed:
      break;
  }
  return "failed";
}

ProgressDisplay::ProgressDisplay(std::FILE* out) : out_(out), line_(out), terminal_(line_.OnTerminal()) {}

void ProgressDisplay::Clear() { line_.Clear(); }

void ProgressDisplay::Progress(const ReplayProgress& p) {
  if (!terminal_) return;
  const double seconds = std::chrono::duration<double>(p.elapsed).count();
  // MB here means 10^6 bytes; 50,000,000 bytes done in 20 s shows 2.5 MB/s. With no elapsed time
  // the rate shows 0 instead of dividing by zero.
  const double mbPerSecond = seconds > 0 ? static_cast<double>(p.bytesDone) / 1e6 / seconds : 0;
  // A total of zero bytes shows 100 percent. Otherwise the fraction is truncated, so 999 of 1000
  // bytes shows 99.
  const int percent =
      p.bytes ? static_cast<int>(100.0 * static_cast<double>(p.bytesDone) / static_cast<double>(p.bytes)) : 100;
  char text[128];
  std::snprintf(text, sizeof text, " tables %zu/%zu  rows %llu  %.1f MB/s", p.tablesDone, p.tables,
                static_cast<unsigned long long>(p.rows), mbPerSecond);
  line_.Draw(percent, text);
}

void ProgressDisplay::TableDone(const TableResult& r) {
  Clear();
  // On a terminal a restored table prints nothing, as the redrawn line already counts it; refusals
  // and failures are printed everywhere.
  if (r.status == ReplayOutcome::Status::Restored) {
    if (!terminal_)
      std::fprintf(out_, "restored %s: %llu rows\n", r.table.c_str(), static_cast<unsigned long long>(r.rows));
  } else {
    std::fprintf(out_, "%s %s: %s\n", StatusText(r.status), r.table.c_str(), r.message.c_str());
  }
  // Flushed so the line appears at once, even when standard error is redirected to a file.
  std::fflush(out_);
}

void ProgressDisplay::Step(const std::string& text) {
  Clear();
  if (!terminal_) std::fprintf(out_, "%s\n", text.c_str());
}

}  // namespace restore
