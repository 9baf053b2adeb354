#pragma once
// One consistent snapshot for all tables of a run: a read-only transaction with a consistent
// snapshot on the dump's connection, held while the tables are read.
#include "access/MyConnection.h"
#include "runfiles/BinlogPoint.h"

namespace run {

class Snapshot {
 public:
  // Starts the transaction (throws when it cannot) and reads its point in the binary log; the
  // connection is opened through its counted connect and kept open until End.
  explicit Snapshot(db::TMyConnection& connection);
  ~Snapshot() { End(); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Commits; errors are ignored (the scripts are complete by then, and a lost connection has
  // ended the transaction already).
  void End() noexcept;

  // The binary-log coordinates this snapshot sees the database at.
  const runfiles::BinlogPoint& Point() const { return point_; }

 private:
  db::TMyConnection* connection_;
  runfiles::BinlogPoint point_;
};

}  // namespace run
