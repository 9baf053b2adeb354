#pragma once
// Puts an archive file's whole transactions on the disk on a thread of its own, so that reading
// the stream never waits for the disk: each sync covers every transaction written before it
// started, however many ended meanwhile (a group commit), and the next one starts as soon as it
// returns if more were written.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/FileCalls.h"

namespace binlog {

class BackgroundSync {
 public:
  BackgroundSync();
  ~BackgroundSync();  // waits for a sync under way; what is not synced yet stays so
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // A whole transaction ends at `upTo` bytes of file, which must stay open until Drain returns
  // (or until another file is given). Throws the failure of an earlier sync.
  void Written(platform::files::OutputFile& file, uint64_t upTo);
  // Waits until everything given is on the disk; throws when a sync failed.
  void Drain();
  // How far the current file is on the disk.
  uint64_t Synced();

 private:
  void Loop();
  void ThrowFailure();  // with the lock held

  std::mutex mutex_;
  std::condition_variable changed_;
  platform::files::OutputFile* file_ = nullptr;
  uint64_t wanted_ = 0, synced_ = 0;
  bool syncing_ = false, quit_ = false;
  std::string failure_;
  std::thread thread_;
};

}  // namespace binlog
