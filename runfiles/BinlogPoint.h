#pragma once
// A run's point in the server's binary log, kept under the manifest's "binlog" key: the
// coordinates its snapshot was taken at, so that the archived log can be replayed from exactly
// there. The key's JSON:
//   logging  "on": file, position (bytes into file) and gtid (the server's GTID position there,
//                  as BINLOG_GTID_POS gives it; may be empty) follow, and inexactFor lists the
//                  run's tables whose engine has no transactions (MyISAM, Aria): they are not in
//                  the snapshot, so a replay from the point may repeat or miss their changes;
//            "off": the server writes no binary log;
//            "unknown": the point could not be read; reason says why.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runfiles {

enum class BinlogLogging { On, Off, Unknown };

struct BinlogPoint {
  BinlogLogging logging = BinlogLogging::Unknown;
  std::string file;
  uint64_t position = 0;
  std::string gtid;
  std::vector<std::string> inexactFor;
  std::string reason;  // for Unknown
};

// The point as the JSON text of the manifest's reserved key.
std::string BinlogPointJson(const BinlogPoint& point);

// The point a manifest's key holds; nothing for an absent key or one of another shape.
std::optional<BinlogPoint> ParseBinlogPoint(std::string_view json);

}  // namespace runfiles
