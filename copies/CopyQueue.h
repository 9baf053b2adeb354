#pragma once
// The copies still to make, kept on disk in the chosen folder (.tarvix-copias.json), so that a
// restart of the program, a pen drive plugged in tomorrow or a share back after a cut does not
// forget them. A copy leaves the queue when it is whole at its destination.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "copies/CopyRun.h"

namespace copies {

inline constexpr const char* kQueueFileName = ".tarvix-copias.json";
inline constexpr const char* kQueueLockName = ".tarvix-copias.lock";

enum class CopyState { Pending, Waiting, Failed };

struct QueuedCopy {
  std::string run;          // the run folder's name, below the chosen folder
  std::string destination;  // as configured
  std::string publicKey;    // the key's file text the copy is encrypted to; empty: plain
  int keep = 0;             // complete copies kept at the destination
  std::time_t queuedAt = 0;
  int attempts = 0;
  CopyState state = CopyState::Pending;
  std::string reason;                          // Portuguese, of the last attempt that did not end whole
  StoredFiles stored;                          // files stored and checked so far
  std::map<std::string, std::string> uploads;  // notes of uploads under way (UploadNotes), by file

  bool SameCopy(const QueuedCopy& other) const { return run == other.run && destination == other.destination; }
};

// Reads, changes and writes the queue of chosenFolder while holding its lock (waiting a few
// seconds for another process's change), the file replaced whole. A missing file is an empty
// queue. Throws std::runtime_error naming the file.
void ChangeQueue(const std::string& chosenFolder, const std::function<void(std::vector<QueuedCopy>&)>& change);

// The queue as it stands (no lock: a reader sees the old or the new file whole).
std::vector<QueuedCopy> ReadQueue(const std::string& chosenFolder);

const char* ToText(CopyState state);

}  // namespace copies
