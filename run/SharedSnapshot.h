#pragma once
// Several connections reading as of one moment. Commits are held back for an instant (MariaDB's
// BACKUP STAGE BLOCK_COMMIT, elsewhere FLUSH TABLES WITH READ LOCK, both needing the RELOAD
// privilege) on a connection of its own while each reader starts its consistent-snapshot
// transaction; then they are let go. Without the privilege, or when the lock fails, only the
// first connection reads: N unrelated snapshots would not be one backup.
#include <memory>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "run/Snapshot.h"

namespace run {

// A new, closed connection with the settings of another: server, account, time-outs, character
// set and backslash handling, so that it writes the same bytes.
std::unique_ptr<db::TMyConnection> CloneConnectionSettings(const db::TMyConnection& model);

class SharedSnapshot {
 public:
  // `first` is opened (counted) and reads; up to wanted - 1 further connections like it join.
  // Throws only when `first` cannot start its transaction.
  SharedSnapshot(db::TMyConnection& first, unsigned wanted);
  ~SharedSnapshot() { End(); }
  SharedSnapshot(const SharedSnapshot&) = delete;
  SharedSnapshot& operator=(const SharedSnapshot&) = delete;

  // The connections inside the snapshot; the first is `first`.
  const std::vector<db::TMyConnection*>& Readers() const { return readers_; }
  // The binary-log coordinates of the snapshot. With several readers it is the first one's,
  // taken while commits were held back, so every reader sees the database at that point.
  const runfiles::BinlogPoint& Point() const { return point_; }
  // Why fewer connections read than were wanted; empty when all of them do.
  const std::string& Note() const { return note_; }
  // Commits every transaction and closes the added connections.
  void End() noexcept;

 private:
  void JoinReaders(db::TMyConnection& first, unsigned wanted);

  std::vector<std::unique_ptr<db::TMyConnection>> added_;
  std::vector<std::unique_ptr<Snapshot>> snapshots_;
  std::vector<db::TMyConnection*> readers_;
  std::string note_;
  runfiles::BinlogPoint point_;
};

}  // namespace run
