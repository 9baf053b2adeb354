#pragma once
// What tarvix-restore shows while it works: on a terminal one line redrawn in place (tables
// done, rows, MB/s, percent), elsewhere one plain line per finished table; on standard error.
#include <cstdio>
#include <string>

#include "replay/VerifyRun.h"
#include "tools/terminal/ProgressLine.h"

namespace restore {

class ProgressDisplay final : public VerifyObserver {
 public:
  explicit ProgressDisplay(std::FILE* out);
  void Progress(const ReplayProgress& p) override;
  void TableDone(const TableResult& r) override;
  void Step(const std::string& text) override;
  // Clears the bar before other output.
  void Clear();

 private:
  std::FILE* out_;
  tools::ProgressLine line_;
  bool terminal_;
};

// "restored", "refused" or "failed".
const char* StatusText(ReplayOutcome::Status status);

}  // namespace restore
