/*
 * Reads where a snapshot stands in the binary log and then its GTID position. Neither function
 * throws: a failure resets the point and keeps only why in its reason.
 */
#include "run/SnapshotPoint.h"

#include <exception>

#include "access/MyQuery.h"

namespace run {

runfiles::BinlogPoint ReadSnapshotPoint(db::TMyConnection& connection) {
  runfiles::BinlogPoint point;
  try {
    db::TMyQuery status(&connection);
    status.SetSQL("SHOW STATUS LIKE 'binlog_snapshot_%'");
    status.Open();
    bool reported = false;
    for (; !status.Eof(); status.Next()) {
      const std::string name = status.Fields(0).AsString();
      // Only the file row counts as reported; its empty value means binary logging is off.
      if (name == "Binlog_snapshot_file") {
        point.file = status.Fields(1).AsString();
        reported = true;
      } else if (name == "Binlog_snapshot_position") {
        point.position = static_cast<uint64_t>(status.Fields(1).AsInteger());
      }
    }
    if (!reported) {
      point.reason = "the server does not report the binary-log position of a snapshot (MariaDB does)";
      return point;
    }
    point.logging = point.file.empty() ? runfiles::BinlogLogging::Off : runfiles::BinlogLogging::On;
  } catch (const std::exception& e) {
    point = runfiles::BinlogPoint();
    point.reason = e.what();
  }
  return point;
}

void AddGtidPosition(db::TMyConnection& connection, runfiles::BinlogPoint& point) {
  // The GTID is asked for only while logging is On; an Off or unknown point is left as it is.
  if (point.logging != runfiles::BinlogLogging::On) return;
  try {
    db::TMyQuery gtid(&connection);
    // The file goes in as a parameter, the position as a literal integer.
    gtid.SetSQL("SELECT BINLOG_GTID_POS(:arquivo, " + std::to_string(point.position) + ")");
    gtid.ParamByName("arquivo").SetAsString(point.file);
    gtid.Open();
    if (!gtid.Eof()) point.gtid = gtid.Fields(0).AsString();
  } catch (const std::exception& e) {
    // A failed GTID read drops the whole point, file and position too, leaving only the reason.
    point = runfiles::BinlogPoint();
    point.reason = std::string("the GTID position of the snapshot could not be read: ") + e.what();
  }
}

}  // namespace run
