/*
 * One worker thread calls Sync on the current file whenever Written has raised the target above
 * what is synced. Drain waits for the worker to catch up. All shared fields are guarded by mutex_
 * and changed_.
 */
#include "binlog/BackgroundSync.h"

#include <stdexcept>

namespace binlog {

// thread_ is declared last, so every field Loop reads is set up before the thread starts.
BackgroundSync::BackgroundSync() : thread_([this] { Loop(); }) {}

BackgroundSync::~BackgroundSync() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundSync::ThrowFailure() {
  // A failure is thrown only once and then cleared.
  if (failure_.empty()) return;
  const std::string failure = failure_;
  failure_.clear();
  throw std::runtime_error(failure);
}

void BackgroundSync::Written(platform::files::OutputFile& file, uint64_t upTo) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    ThrowFailure();
    if (file_ != &file) {
      // Another file: the last one's sync must be over before it may close.
      changed_.wait(hold, [this] { return !syncing_; });
      file_ = &file;
      synced_ = 0;
    }
    wanted_ = upTo;
  }
  changed_.notify_all();
}

void BackgroundSync::Drain() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Also returns when no file was ever given.
  changed_.wait(hold, [this] { return (!syncing_ && synced_ >= wanted_) || !failure_.empty() || !file_; });
  ThrowFailure();
  file_ = nullptr;
  wanted_ = synced_ = 0;
}

uint64_t BackgroundSync::Synced() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return synced_;
}

void BackgroundSync::Loop() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return quit_ || (file_ && wanted_ > synced_ && failure_.empty()); });
    if (quit_) return;
    platform::files::OutputFile* file = file_;
    // The target is taken before syncing. Bytes written while the sync runs are covered by the
    // next round.
    const uint64_t target = wanted_;
    syncing_ = true;
    // The lock is released during Sync, so Written and Synced never wait on the disk.
    hold.unlock();
    std::string failure;
    try {
      file->Sync();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    hold.lock();
    syncing_ = false;
    if (failure.empty())
      synced_ = target;
    else
      failure_ = "cannot sync the archive's file: " + failure;
    changed_.notify_all();
  }
}

}  // namespace binlog
