#pragma once
// One consistent snapshot for all tables of a run: a read-only transaction with a consistent
// snapshot on the dump's connection, held while the tables are read.
#include "access/MyConnection.h"
#include "runfiles/BinlogPoint.h"

namespace run {

class Snapshot {
 public:
  // Whether the snapshot reads its point in the binary log: only the one a run records needs it
  // (the other readers of a run share its moment; a single script records none).
  enum class ReadPoint { Yes, No };

  // Starts the transaction (throws when it cannot) and, when asked, reads its point in the
  // binary log; the connection is opened through its counted connect and kept open until End.
  explicit Snapshot(db::TMyConnection& connection, ReadPoint point = ReadPoint::Yes);
  ~Snapshot() { End(); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Commits; errors are ignored (the scripts are complete by then, and a lost connection has
  // ended the transaction already).
  void End() noexcept;

  // The binary-log coordinates this snapshot sees the database at (empty when skipped).
  const runfiles::BinlogPoint& Point() const { return point_; }

 private:
  db::TMyConnection* connection_;
  runfiles::BinlogPoint point_;
};

}  // namespace run
