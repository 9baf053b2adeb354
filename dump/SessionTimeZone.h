#pragma once
// The session's time zone while a table's TIMESTAMP values are read: UTC, where every instant has
// a text of its own (a local zone prints the hour that repeats when the clocks go back twice).
#include <string>

#include "access/MyConnection.h"

namespace dump {

class TUtcSession {
 public:
  // Remembers the session's zone and switches to UTC.
  explicit TUtcSession(db::TMyConnection& connection);
  TUtcSession(const TUtcSession&) = delete;
  TUtcSession& operator=(const TUtcSession&) = delete;
  // Gives the session its zone back; needs the connection free of open results.
  void Restore();
  // Restores when Restore did not run; a failure then is not reported, since the error that
  // left the scope early is the one that matters.
  ~TUtcSession();

 private:
  db::TMyConnection& connection_;
  std::string saved_;
  bool restored_ = false;
};

}  // namespace dump
