#pragma once
// One run copied to one destination: every table's script and structure file, then the manifest (so a copy without
// its manifest is known to be partial), then, for an encrypted copy, its plain record. Each file
// is written under a temporary name, read back and compared (size and SHA-256) before it takes
// its name; a file already stored whole by an earlier attempt is not sent again.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "copies/Destination.h"
#include "runfiles/RunFolder.h"
#include "sealed/Keys.h"

namespace copies {

struct CopyJob {
  std::string runFolder;                 // the local run; only a complete one is copied
  std::optional<sealed::PublicKey> key;  // every file encrypted to it, when given
  int keep = 0;                          // complete copies kept at the destination (0: all)
  runfiles::Clock clock = runfiles::SystemClock();
};

// The files stored and checked at the destination so far, by stored name: what an interrupted
// copy does not send again.
using StoredFiles = std::map<std::string, StoredFacts>;

struct CopyResult {
  size_t filesSent = 0;
  size_t filesKept = 0;  // already there, whole
  uint64_t bytesSent = 0;
  run::RetentionResult retention;  // at the destination
};

// Thrown when `stop` was set: the copy ends between two blocks, its stored files kept.
class CopyStopped : public std::runtime_error {
 public:
  CopyStopped() : std::runtime_error("the copy was stopped") {}
};

// Throws DestinationError (waiting or refused), std::runtime_error for the local run (not
// complete, a file that no longer matches its manifest), or CopyStopped. onStored is called
// after each file is stored and checked, `stored` holding it, so the caller can keep it.
CopyResult CopyRun(const CopyJob& job, Destination& destination, StoredFiles& stored,
                   const std::function<void()>& onStored, const std::atomic<bool>& stop);

// The run folder's own name (its 14 digits), whatever delimiter ends the path.
std::string RunName(const std::string& runFolder);

}  // namespace copies
