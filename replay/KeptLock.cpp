/*
 * Holds a server named lock on a connection of its own for the object's lifetime: the constructor
 * takes it without waiting and starts a thread that pings the connection at a third of
 * wait_timeout, and the destructor stops that thread before releasing the lock.
 */
#include "replay/KeptLock.h"

#include <algorithm>
#include <stdexcept>

#include "access/Escape.h"

namespace restore {

std::string Literal(db::TMyConnection& c, const std::string& text) {
  std::string literal;
  // Backslashes are escaped only when the session reads them, so the literal suits either
  // NO_BACKSLASH_ESCAPES mode.
  db::AppendQuotedLiteral(literal, text, !c.GetIConnection().session().NoBackslashEscapes());
  return literal;
}

KeptLock::KeptLock(const ConnectionSettings& settings, std::string name)
    : connection_(OpenConnection(settings, "")), name_(std::move(name)) {
  // A timeout of 0 makes GET_LOCK answer at once, and "1" only when the lock was taken.
  if (QueryValue(*connection_, "SELECT GET_LOCK(" + Literal(*connection_, name_) + ", 0)") != "1")
    throw std::runtime_error("Cannot take the lock " + name_ + ": another session holds it");
  const std::string timeout = QueryValue(*connection_, "SELECT @@SESSION.wait_timeout");
  const long long seconds = timeout.empty() ? 28800 : std::stoll(timeout);
  // A wait_timeout of 28800 gives 9,600,000 ms; 0 or 1 second falls to the 200 ms floor.
  interval_ = std::max(std::chrono::milliseconds(200), std::chrono::milliseconds(seconds * 1000 / 3));
  thread_ = std::thread(&KeptLock::KeepAlive, this);
}

KeptLock::~KeptLock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the mutex so the waiting predicate cannot miss it.
    stop_ = true;
  }
  wake_.notify_one();
  // The thread is joined before RELEASE_LOCK so the two never use the connection at once.
  thread_.join();
  try {
    QueryValue(*connection_, "SELECT RELEASE_LOCK(" + Literal(*connection_, name_) + ")");
  } catch (const std::exception&) {
    // A lost connection has let the lock go already.
  }
}

void KeptLock::KeepAlive() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
    try {
      connection_->ExecSQL("DO 0");
    } catch (const std::exception&) {
      // The connection is gone, and the lock with it; nothing here can take it back safely.
      return;
    }
  }
}

}  // namespace restore
