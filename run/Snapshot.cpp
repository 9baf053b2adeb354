/*
 * Holds one read-only consistent-snapshot transaction on a counted connection until End commits
 * it. A failed start releases the count again, so a Snapshot that throws holds no connection.
 */
#include "run/Snapshot.h"

#include "run/SnapshotPoint.h"

namespace run {

Snapshot::Snapshot(db::TMyConnection& connection, ReadPoint point) : connection_(&connection) {
  connection.ConnectCounted();
  try {
    // The isolation level is set first because it governs the transaction started next.
    connection.ExecSQL("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    connection.ExecSQL("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
  } catch (...) {
    connection.ReleaseCounted();
    throw;
  }
  if (point == ReadPoint::Yes) point_ = ReadSnapshotPoint(connection);
}

void Snapshot::End() noexcept {
  if (!connection_) return;
  db::TMyConnection& c = *connection_;
  // Cleared before committing, so a second End, such as the destructor's after an explicit one,
  // does nothing.
  connection_ = nullptr;
  try {
    if (c.Connected() && !c.Broken()) c.ExecSQL("COMMIT");
  } catch (...) {}
  c.ReleaseCounted();
}

}  // namespace run
