#pragma once
// Restores a database as it was at a moment: the newest run whose snapshot is before the point,
// then the archived binary log from that run's point up to the point, whole transactions only.
//   time T   (whole seconds, T.000000): the transactions whose commit is stamped before T, in log
//            order, up to the first one stamped T or later, which is left out with all after it;
//   GTID G   up to and including the transaction G;
//   FILE:POS up to the transactions that end there or before (one that POS falls inside is left out).
// Only our database's part of each transaction is applied (LogPlan), and nothing of the log is
// read beyond where it breaks (ArchiveReader). Before anything is touched the whole way is read:
// a point before the oldest run, after the archive's end or beyond a break is refused, saying
// what can be reached.
#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "binlog/LogTransactions.h"
#include "replay/LogApplier.h"
#include "replay/Restore.h"

namespace restore {

struct RestorePoint {
  enum class Kind { Time, Gtid, Position };
  Kind kind = Kind::Time;
  std::time_t time = 0;
  binlog::Gtid gtid;
  binlog::Position position;
  std::string Text() const;  // for messages: "2024-05-01 15:02:00", "GTID 0-1-55", "mysql-bin.000042:1234"
};

// "YYYY-MM-DD HH:MM:SS" in local time; nothing for another form or a time that does not exist.
std::optional<std::time_t> ParseLocalTime(std::string_view text);
// "FILE:POS"; nothing for another form.
std::optional<binlog::Position> ParseLogPosition(std::string_view text);

// The point cannot be reached with the runs and the archive; nothing was touched.
class PointRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PointRequest {
  ConnectionSettings settings;
  std::string database;        // where to restore; may differ from the runs' database
  std::string sourceDatabase;  // the runs' database; empty: the target's when there are runs of it,
                               // else the only one there is
  std::string runs;            // the folder holding the runs, or one run folder
  std::string archive;
  RestorePoint point;
  ReplayOptions options;
  bool create = false;
  StructureOptions structure;
  bool logReplay = false;  // let the replay be written to the server's binary log
  // When set, names the database to restore into, once the run is chosen (a verification makes
  // its scratch database there); `database` is then not used.
  std::function<std::string(const runfiles::Manifest&)> chooseDatabase;
  // Called after the run is restored, before the log is replayed (a verification checks the run
  // there); returns why to go no further, or empty.
  std::function<std::string(const RestoreReport&, const runfiles::Manifest&)> afterRun;
};

struct LeftOut {
  binlog::Gtid gtid;
  binlog::Position start;
};

struct PointReport {
  std::string run;             // the run folder restored
  std::string database;        // where
  std::string sourceDatabase;  // the runs' database, as the log names it
  RestoreReport restore;
  binlog::Position from, to;  // the stretch of log replayed
  AppliedPoint applied;       // our transactions applied
  size_t otherTransactions = 0;
  std::vector<std::string> notReplayed;  // server-wide statements, with their transaction
  std::vector<LeftOut> sameSecond;       // our transactions committed in second T, left out
  std::string stopped;                   // why the replay ended before the point; empty when it reached it
  std::string logNote;
  std::vector<std::string> inexact;  // the run's tables a snapshot does not hold still (no transactions)

  bool Ok() const { return restore.AllRestored() && stopped.empty(); }
};

// Throws PointRefused, or std::runtime_error when the archive, a run or the server cannot be
// read at all.
PointReport RestoreToPoint(const PointRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel);

struct ListedTransaction {
  binlog::Gtid gtid;
  binlog::Position start;
  std::time_t stamp = 0;
  binlog::TransactionSummary summary;
};

// The archive's transactions stamped from `from` to `to` (both included), in log order; a break
// in the log is said in `broken`, and the list goes on from the archive's next file.
std::vector<ListedTransaction> ListTransactions(const std::string& archive, std::time_t from, std::time_t to,
                                                std::string& broken);

}  // namespace restore
