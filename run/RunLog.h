#pragma once
// tarvix-backup.log in the chosen folder: every run (window, schedule, command line) appends one
// line per event, in Brazilian Portuguese, plain UTF-8, so that a failed unattended run leaves
// a trace. Each line goes out in one append-mode write, so a crash never leaves half a line in
// the middle of the file.
#include <cstdint>
#include <string>

#include "runfiles/RunFolder.h"

namespace run {

inline constexpr const char* kRunLogName = "tarvix-backup.log";
// Past this size the log moves to tarvix-backup.log.1 (and .1 to .2, ...), keeping a few.
inline constexpr uint64_t kRunLogRotateBytes = 1024 * 1024;
inline constexpr int kRunLogKept = 3;

class RunLog {
 public:
  RunLog(std::string chosenFolder, runfiles::Clock clock);

  // "YYYY-MM-DD HH:MM:SS " + text + "\n". Never throws: a log that cannot be written does not
  // stop the backup; the first failure is kept for the caller to show once.
  void Line(const std::string& text) noexcept;

  // Empty, or the log's path and why it could not be written (the first time).
  const std::string& Failure() const { return failure_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  runfiles::Clock clock_;
  std::string failure_;
};

}  // namespace run
