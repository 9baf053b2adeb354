#pragma once
// Where in the server's binary log a consistent snapshot stands.
#include "access/MyConnection.h"
#include "runfiles/BinlogPoint.h"

namespace run {

// Read inside a transaction just started WITH CONSISTENT SNAPSHOT: MariaDB reports the
// binary-log file and position that snapshot matches exactly (Binlog_snapshot_file/position).
// Never throws: a server that reports nothing gives Unknown with the reason, and one without a
// binary log Off.
runfiles::BinlogPoint ReadSnapshotPoint(db::TMyConnection& connection);

// Adds the GTID position of an On point (BINLOG_GTID_POS). Apart from the reading above since
// the server may read the log file up to the position for it, which must not happen while
// commits are held back. Never throws: a failure turns the point Unknown.
void AddGtidPosition(db::TMyConnection& connection, runfiles::BinlogPoint& point);

}  // namespace run
