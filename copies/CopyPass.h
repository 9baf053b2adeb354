#pragma once
// Copies taken off the machine after a run: the run queued for every destination, then every
// queued copy of the chosen folder tried once. Each attempt's result goes into the run log and
// into the run's manifest (its "copies" record), and a queued copy stays until it is whole.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "copies/CopyQueue.h"
#include "copies/Destination.h"
#include "copies/RemoteSettings.h"
#include "run/AdminSettings.h"

namespace copies {

struct CopySettings {
  std::vector<std::string> destinations;
  std::string publicKeyFile;  // empty: plain copies
  int keep = 0;               // complete copies kept at each destination (0: all)
  int waitHours = 72;         // a destination absent this long makes its copy failed
  RemoteSettings remote;      // how S3 and SFTP destinations are reached

  bool Any() const { return !destinations.empty(); }
};

// [COPIAS] of Admin.ini.
CopySettings CopySettingsOf(const run::AdminSettings& ini);
RemoteSettings RemoteSettingsOf(const run::AdminSettings& ini);

// Queues the run for every destination. The public key file is read now, so that a copy
// never goes out plain when a key was asked for: an unreadable or wrong key file throws
// std::runtime_error naming it, and nothing is queued.
void QueueRun(const CopySettings& settings, const std::string& chosenFolder, const std::string& runFolder,
              const runfiles::Clock& clock = runfiles::SystemClock());

struct CopyOutcome {
  enum class Kind { Whole, Waiting, Failed, Dropped };
  std::string run;
  std::string destination;
  Kind kind = Kind::Failed;
  std::string reason;        // Portuguese, for the log and a notice; empty when whole
  std::string detail;        // English, the cause as the system or the check gave it
  bool newlyFailed = false;  // the copy became failed with this attempt: tell the operator once
  CopyResult result;
};

struct PassReport {
  bool busy = false;  // another process is copying from this folder; it takes the queue too
  std::vector<CopyOutcome> outcomes;
};

using DestinationFactory = std::function<std::unique_ptr<Destination>(const std::string& name)>;
// Opens folders and, as remote configures them, S3 and SFTP destinations.
DestinationFactory DestinationsFor(const RemoteSettings& remote);

// Tries every queued copy of chosenFolder once, oldest first, and returns what came of each.
// Throws std::runtime_error only when the queue itself cannot be read or written.
PassReport CopyQueued(const std::string& chosenFolder, int waitHours, const std::atomic<bool>& stop,
                      const runfiles::Clock& clock = runfiles::SystemClock(),
                      const DestinationFactory& open = DestinationsFor({}));

}  // namespace copies
