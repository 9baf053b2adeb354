#pragma once
// A named lock of the server (GET_LOCK) held on a connection of its own and kept alive: the
// server closes a connection left idle for its wait_timeout, and the lock goes with it, so a
// thread of its own sends a query on that connection every third of that time.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "access/MyConnection.h"
#include "replay/ConnectionSettings.h"

namespace restore {

class KeptLock {
 public:
  // Takes the lock at once; throws std::runtime_error when another session holds it.
  KeptLock(const ConnectionSettings& settings, std::string name);
  // Stops the thread and lets the lock go.
  ~KeptLock();
  KeptLock(const KeptLock&) = delete;
  KeptLock& operator=(const KeptLock&) = delete;

  std::chrono::milliseconds Interval() const { return interval_; }

 private:
  void KeepAlive();

  std::unique_ptr<db::TMyConnection> connection_;
  std::string name_;
  std::chrono::milliseconds interval_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// A literal of the text as the connection reads one.
std::string Literal(db::TMyConnection& connection, const std::string& text);

}  // namespace restore
