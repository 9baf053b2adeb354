/*
 * Replays binary-log transactions on the target database. Each plan is a list of steps, either SQL
 * text or raw row events sent base64-encoded in BINLOG statements after their format-description
 * event. Row-only transactions touching only transactional tables are queued and committed
 * together in one BEGIN…COMMIT, their events joined into as few BINLOG statements as the packet
 * limit allows; any other transaction flushes the queue and goes alone. A failed batch is sent
 * again one transaction at a time so the error names one GTID, and each committed transaction
 * updates applied_.
 */
#include "replay/LogApplier.h"

#include <sodium.h>

#include <algorithm>

#include "access/MyQuery.h"
#include "access/MySQLError.h"

namespace restore {
namespace {

// A batch of row-only transactions stays below these: a failed batch is sent again one at a time.
constexpr size_t kBatchBytes = 4u << 20;
constexpr size_t kBatchTransactions = 1000;
// The statement's own words around the events' base64 text, and some room.
constexpr size_t kStatementRoom = 1024;

std::string WithGtid(const std::string& why, const binlog::Gtid& g, const binlog::Position& at) {
  return "transaction " + g.Text() + " (" + at.file + ":" + std::to_string(at.position) + "): " + why;
}

}  // namespace

ReplayFailure::ReplayFailure(binlog::Gtid g, binlog::Position at, std::time_t when, const std::string& why)
    : std::runtime_error(WithGtid(why, g, at)), gtid(g), start(std::move(at)), stamp(when) {}

std::string KeepOutOfLog(ConnectionSettings& settings, bool logged) {
  // unlogged is cleared so the probe opens an ordinary session; it is set only after the server
  // accepts sql_log_bin=0.
  settings.unlogged = false;
  auto probe = OpenConnection(settings, "");
  try {
    probe->ExecSQL("SET SESSION sql_log_bin=0");
    settings.unlogged = true;
    return "kept out of the server's binary log (sql_log_bin=0), the run's rows and the replay alike: a capture "
           "does not take them again, so later points start from a run taken after this restore";
  } catch (const db::MySQLError& e) {
    // Without permission to be logged, the refusal ends the restore.
    if (!logged)
      throw std::runtime_error(
          std::string("the restore cannot keep out of the server's binary log: \"SET sql_log_bin=0\" was refused (") +
          e.what() +
          "); it needs SUPER, or BINLOG ADMIN from MariaDB 10.5.2. Grant it, or give --log-replay to let the "
          "restore be written to the log (a capture of it then takes the restored rows and the replayed changes as "
          "new transactions)");
    return "written to the server's binary log (--log-replay): a capture takes the restored rows and the replayed "
           "changes as new transactions";
  }
}

LogApplier::LogApplier(const ConnectionSettings& settings, const std::string& targetDatabase)
    : database_(targetDatabase) {
  connection_ = OpenConnection(settings, targetDatabase);
  const uint64_t packet = std::stoull(QueryValue(*connection_, "SELECT @@max_allowed_packet"));
  // Base64 turns 3 bytes into 4, so a 64 MiB packet leaves (67,108,864 − 1024) / 4 × 3 =
  // 50,330,880 bytes of events; a packet of 2048 or less gives 1024.
  maxEvents_ = packet > 2 * kStatementRoom ? (packet - kStatementRoom) / 4 * 3 : kStatementRoom;
  ReadNonTransactional();
}

LogApplier::~LogApplier() {
  // Errors are swallowed so the destructor never throws.
  try {
    if (!batch_.empty()) connection_->ExecSQL("ROLLBACK");
  } catch (...) {}
}

void LogApplier::ReadNonTransactional() {
  // Read again after DDL, since a transaction may create tables or change their engines.
  nonTransactional_.clear();
  db::TMyQuery q(connection_.get());
  q.SetSQL(
      "SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
      "WHERE t.TABLE_SCHEMA = DATABASE() AND e.TRANSACTIONS <> 'YES'");
  q.Open();
  for (; !q.Eof(); q.Next()) nonTransactional_.insert(q.Fields(0).AsString());
}

bool LogApplier::Batchable(const TransactionPlan& plan) const {
  // Standalone or non-row transactions always go alone.
  if (!plan.rowsOnly || plan.standalone) return false;
  for (const std::string& t : plan.tables)
    if (nonTransactional_.count(t)) return false;
  return true;
}

void LogApplier::Apply(const binlog::LogTransaction& t, TransactionPlan plan) {
  Queued q{t.gtid, t.start, t.end, t.stamp, t.formatEvent, std::move(plan)};
  if (!Batchable(q.plan)) {
    Flush();
    Send({std::move(q)});
    return;
  }
  size_t bytes = 0;
  for (const ReplayStep& s : q.plan.steps) bytes += s.bytes.size();
  // The size is checked before adding, so one transaction above 4 MiB still goes into an empty
  // batch.
  if (!batch_.empty() && batchBytes_ + bytes > kBatchBytes) Flush();
  batch_.push_back(std::move(q));
  batchBytes_ += bytes;
  if (batch_.size() >= kBatchTransactions) Flush();
}

void LogApplier::Flush() {
  if (batch_.empty()) return;
  // batch_ is emptied before sending, so a throw leaves no queued transaction behind.
  std::vector<Queued> batch = std::move(batch_);
  batch_.clear();
  batchBytes_ = 0;
  Send(batch);
}

void LogApplier::SendEvents(const std::string& formatEvent, std::string_view events) {
  auto binlog = [&](std::string_view bytes) {
    statement_.assign("BINLOG '");
    const size_t at = statement_.size();
    statement_.resize(at + sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(statement_.data() + at, statement_.size() - at,
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    statement_.resize(statement_.size() - 1);  // its terminating zero
    statement_ += '\'';
    connection_->ExecSQL(statement_);
  };
  // The format event goes only when it differs from the last one sent, since the events that
  // follow are read by it.
  if (sentFormat_ != formatEvent) {
    binlog(formatEvent);
    sentFormat_ = formatEvent;
  }
  // The figure asked for is the events' base64 size plus twice the room.
  if (events.size() > maxEvents_)
    throw std::runtime_error("row events of " + std::to_string(events.size()) +
                             " bytes do not fit in one statement under the server's max_allowed_packet: raise it to "
                             "at least " +
                             std::to_string(events.size() / 3 * 4 + 2 * kStatementRoom));
  binlog(events);
}

void LogApplier::SendSteps(const Queued& q) {
  for (const ReplayStep& s : q.plan.steps) {
    if (s.events)
      SendEvents(*q.formatEvent, s.bytes);
    else
      connection_->ExecSQL(s.bytes);
  }
}

void LogApplier::Send(const std::vector<Queued>& transactions) {
  const bool single = transactions.size() == 1;
  try {
    // A standalone transaction runs its steps without BEGIN and COMMIT.
    if (single && transactions.front().plan.standalone) {
      SendSteps(transactions.front());
      // Non-row steps may change tables, so engine classes are read again.
      if (!transactions.front().plan.rowsOnly) ReadNonTransactional();
    } else {
      connection_->ExecSQL("BEGIN");
      // The row groups of consecutive transactions of one file go as few statements as fit.
      std::string joined;
      const std::string* format = nullptr;
      auto sendJoined = [&] {
        if (!joined.empty()) SendEvents(*format, joined);
        joined.clear();
      };
      for (const Queued& q : transactions) {
        // Events joined under one format are sent before a transaction of another format adds its
        // own.
        if (!single && format && *format != *q.formatEvent) sendJoined();
        format = q.formatEvent.get();
        if (single && !q.plan.rowsOnly) {
          SendSteps(q);
          continue;
        }
        for (const ReplayStep& s : q.plan.steps) {
          // The limit is the smaller of the packet's room and 4 MiB: 3.9 MiB joined plus a 0.2 MiB
          // step sends the 3.9 MiB first; a single larger step goes alone, and SendEvents throws
          // when it passes maxEvents_.
          if (!joined.empty() && joined.size() + s.bytes.size() > std::min(maxEvents_, kBatchBytes)) sendJoined();
          joined += s.bytes;
        }
      }
      sendJoined();
      connection_->ExecSQL("COMMIT");
      if (single && !transactions.front().plan.rowsOnly) ReadNonTransactional();
    }
  } catch (const std::exception& e) {
    try {
      connection_->ExecSQL("ROLLBACK");
    } catch (...) {}
    // A single transaction's failure is reported with its GTID, start position and time.
    if (single) {
      const Queued& q = transactions.front();
      constexpr unsigned kAccessDenied = 1227;  // ER_SPECIFIC_ACCESS_DENIED_ERROR
      const auto* server = dynamic_cast<const db::MySQLError*>(&e);
      throw ReplayFailure(
          q.gtid, q.start, q.stamp,
          std::string(e.what()) + (server && server->Code() == kAccessDenied
                                       ? " (the BINLOG statement needs BINLOG REPLAY, or SUPER before MariaDB 10.5.2)"
                                       : ""));
    }
    // Pinned on one transaction: the batch again, one at a time.
    for (const Queued& q : transactions) Send({q});
    // Each one-at-a-time Send has recorded its own commit, so the loop below is skipped.
    return;
  }
  // Recorded only after COMMIT succeeded, in order, so applied_ ends on the batch's last
  // transaction.
  for (const Queued& q : transactions) Committed(q);
}

void LogApplier::Committed(const Queued& q) {
  ++applied_.transactions;
  applied_.any = true;
  applied_.gtid = q.gtid;
  applied_.end = q.end;
  applied_.stamp = q.stamp;
}

}  // namespace restore
