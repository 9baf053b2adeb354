#pragma once
// Sends planned transactions of the archived log to the server over one connection: the row
// events as BINLOG statements (after the format-description event of their file, once per
// session and file), definition statements as they are. Transactions of row events only are
// joined into one server transaction of up to a few megabytes, which spares a commit and a round
// trip per transaction; when such a batch fails it is rolled back and its transactions are sent
// one at a time, so the failure is pinned on one transaction and all before it stay applied.
//
// The BINLOG statement needs SUPER (BINLOG REPLAY from MariaDB 10.5.2). Whether the replay is
// written to the server's own binary log is the settings' `unlogged` (see KeepOutOfLog).
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "binlog/LogTransactions.h"
#include "replay/ConnectionSettings.h"
#include "replay/LogPlan.h"

namespace restore {

// A transaction the server did not apply; every one before it is applied.
class ReplayFailure : public std::runtime_error {
 public:
  ReplayFailure(binlog::Gtid gtid, binlog::Position start, std::time_t stamp, const std::string& why);
  binlog::Gtid gtid;
  binlog::Position start;
  std::time_t stamp = 0;
};

struct AppliedPoint {
  size_t transactions = 0;
  bool any = false;
  binlog::Gtid gtid;  // of the last one applied
  binlog::Position end;
  std::time_t stamp = 0;
};

// Whether the account may keep its sessions out of the server's binary log: settings.unlogged is
// set when it may. Otherwise, unless `logged` allows the restore to be written there, throws
// std::runtime_error saying which privilege is missing. Returns how the restore stands to the
// log, for the report.
std::string KeepOutOfLog(ConnectionSettings& settings, bool logged);

class LogApplier {
 public:
  // Opens the connection into the target database.
  LogApplier(const ConnectionSettings& settings, const std::string& targetDatabase);
  ~LogApplier();

  // Applies (or queues into the open batch) a transaction planned Apply. Throws ReplayFailure.
  void Apply(const binlog::LogTransaction& t, TransactionPlan plan);
  // Commits the open batch. Throws ReplayFailure.
  void Flush();
  const AppliedPoint& Applied() const { return applied_; }

 private:
  struct Queued {
    binlog::Gtid gtid;
    binlog::Position start, end;
    std::time_t stamp = 0;
    std::shared_ptr<const std::string> formatEvent;
    TransactionPlan plan;
  };
  void Send(const std::vector<Queued>& transactions);
  void SendSteps(const Queued& q);
  void SendEvents(const std::string& formatEvent, std::string_view events);
  void Committed(const Queued& q);
  void ReadNonTransactional();
  bool Batchable(const TransactionPlan& plan) const;

  std::unique_ptr<db::TMyConnection> connection_;
  size_t maxEvents_ = 0;  // bytes of events one BINLOG statement may carry
  std::string sentFormat_;
  std::vector<Queued> batch_;
  size_t batchBytes_ = 0;
  AppliedPoint applied_;
  std::string statement_;  // reused
  std::string database_;
  std::set<std::string> nonTransactional_;  // tables of the target whose engine cannot roll back
};

}  // namespace restore
