#include "replay/TableReplay.h"

#include <algorithm>
#include <optional>

#include "access/MyQuery.h"
#include "access/MySQLError.h"
#include "platform/AsciiText.h"
#include "replay/BulkLoad.h"
#include "replay/LoadBatcher.h"
#include "replay/LoadTable.h"
#include "replay/ReadAhead.h"
#include "replay/ScriptCheck.h"
#include "replay/ScriptScreen.h"
#include "replay/ScriptSteps.h"
#include "replay/StatementKind.h"

namespace restore {
namespace {

// Statements stay below this even where the server would take more: larger ones cost memory
// on both sides and gain nothing.
constexpr size_t kMaxJoinedStatement = 4 * 1024 * 1024;

// Room for the packet's own bytes on top of the statement.
constexpr size_t kPacketOverhead = 1024;

// A joined statement drew a warning, or a LOAD DATA drew one or took fewer rows than it was given;
// the table is replayed again line by line.
struct JoinedStatementWarned {};

// The server refused LOAD DATA LOCAL (its local_infile is off, or it does not take it from
// this client); the table is replayed again with INSERTs.
struct LocalRefused {};

bool IsLocalRefusal(unsigned code) {
  constexpr unsigned kNotAllowedCommand = 1148;         // older servers
  constexpr unsigned kLocalInfileDisabled = 4166;       // MariaDB
  constexpr unsigned kClientLocalFilesDisabled = 3948;  // MySQL
  return code == kNotAllowedCommand || code == kLocalInfileDisabled || code == kClientLocalFilesDisabled;
}

// The content of one LOAD DATA: large enough that a statement's round trip is nothing beside
// the server's work on its rows, small enough that the next one is made while it works.
constexpr size_t kLoadContent = 4 * 1024 * 1024;

// The server refused rows (or the COMMIT of them). named: the message names the line the
// server refused; otherwise the table is replayed again line by line to find it.
class RowsFailed : public std::runtime_error {
 public:
  RowsFailed(const std::string& message, bool namesTheLine) : std::runtime_error(message), named(namesTheLine) {}
  bool named;
};

// Statements made ahead of the one the server works on: with joined statements of up to 4 MiB,
// each connection holds at most three of them (this one, the one being made and the one sent).
constexpr size_t kStepsAhead = 1;

// The character set the values travel in. The script's values are in the dump's character set;
// when every text column of the table is in that set as well, "binary" carries the same bytes
// into the same columns, and the server skips scanning every literal for multi-byte characters
// (a table of random-byte blobs loads about 2.5 times as fast). A column in any other set needs
// the conversion, so the dump's set is named then.
std::string TransportCharset(db::TMyConnection& c, const std::string& table, const std::string& charset) {
  db::TMyQuery q(&c);
  q.SetSQL(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t"
      " AND CHARACTER_SET_NAME IS NOT NULL AND CHARACTER_SET_NAME <> :c");
  q.ParamByName("t").SetAsString(table);
  q.ParamByName("c").SetAsString(charset);
  q.Open();
  return q.Fields(0).AsInteger() == 0 ? "binary" : charset;
}

bool HasRows(db::TMyConnection& c, const std::string& table) {
  return !QueryValue(c, "SELECT 1 FROM " + QuoteName(table) + " LIMIT 1").empty();
}

}  // namespace

db::TMyConnection& TableReplayer::Connection() {
  if (!connection_) {
    connection_ = OpenConnection(settings_, database_, load_);
    limits_ = AskServerLimits(*connection_);
    const size_t maxPacket = limits_.maxStatement;
    joinLimit_ =
        std::min(kMaxJoinedStatement, maxPacket > 2 * kPacketOverhead ? maxPacket - kPacketOverhead : kPacketOverhead);
  }
  return *connection_;
}

TableReplayer::PassEnd TableReplayer::ReplayOnce(const ReplayJob& job, const Pass& pass, ReplayCounters& counters,
                                                 const std::atomic<bool>& cancel, uint64_t& rows) {
  if (std::string why = UnsafeCharset(settings_.charset); !why.empty()) throw std::runtime_error(why);
  db::TMyConnection& c = Connection();
  db::Session& session = c.GetIConnection().session();
  const std::string transport = TransportCharset(c, job.table, settings_.charset);
  // The file's bytes go to the columns unconverted, as the literals' do with "binary".
  std::optional<LoadTable> loadTable;
  if (pass.load && !localRefused_ && transport == "binary") loadTable = AskLoadTable(c, job.table);
  c.ExecSQL("SET NAMES " + transport);
  const bool bulk = pass.bulk && limits_.bulkLoad && BulkLoadFits(AskBulkLoadTable(c, job.table));
  // The script's own head switches the foreign-key checks off before its first row.
  if (bulk) c.ExecSQL("SET unique_checks = 0");
  // The server's refusal of rows; a refusal of joined or bulk-loaded rows may not be theirs.
  auto refused = [&](const Step& step, const db::MySQLError& e) {
    if (db::IsClientError(e.Code())) throw;  // the connection's failure, not the rows'
    if (step.kind == Step::Kind::Load && IsLocalRefusal(e.Code())) throw LocalRefused{};
    const bool named = !step.joined && !bulk;
    if (step.kind == Step::Kind::End) throw RowsFailed("\"" + job.path + "\": COMMIT failed: " + e.what() + ".", named);
    throw RowsFailed(RefusalText(job.path, step.line, step.sql, std::string("failed: ") + e.what() + "."), named);
  };
  ReadAhead steps(
      [&](const ReadAhead::Emit& emit) {
        MakeSteps(job, settings_.charset, limits_,
                  {joinLimit_, pass.join, loadTable ? &*loadTable : nullptr, kLoadContent}, cancel, emit);
      },
      kStepsAhead);
  bool inTransaction = false;
  uint64_t reported = 0;
  try {
    for (;;) {
      const Step step = steps.Next();
      if (cancel.load(std::memory_order_relaxed)) throw ReplayCancelled();
      try {
        switch (step.kind) {
          case Step::Kind::Rows:
            if (!inTransaction) {
              c.ExecSQL("START TRANSACTION");
              inTransaction = true;
            }
            session.Query(step.sql, false);
            if (step.joined && QueryValue(c, "SELECT @@warning_count") != "0") throw JoinedStatementWarned{};
            rows += step.rows;
            counters.rows += step.rows;
            break;
          case Step::Kind::Load: {
            if (!inTransaction) {
              c.ExecSQL("START TRANSACTION");
              inTransaction = true;
            }
            // LOCAL makes the server's refusals of rows warnings: a duplicate key skips its row,
            // a bad value is changed.
            const db::LoadOutcome got = session.LoadLocal(step.sql, kLoadFileName, step.data);
            if (got.rows != step.rows || got.warnings != 0) throw JoinedStatementWarned{};
            rows += step.rows;
            counters.rows += step.rows;
            break;
          }
          case Step::Kind::Session:
            c.ExecSQL(step.sql);
            // The script's own mode must be the one its statements were judged in.
            if (step.setsMode && BackslashEscapes(c) != step.backslashes)
              throw std::runtime_error(
                  RefusalText(job.path, step.line, step.sql, "left the server in another SQL mode than it names"));
            break;
          case Step::Kind::End:
            if (inTransaction) c.ExecSQL("COMMIT");
            break;
        }
      } catch (const db::MySQLError& e) {
        if (step.kind == Step::Kind::Session) throw;
        refused(step, e);
      }
      counters.bytes += step.storedBytes - reported;
      reported = step.storedBytes;
      if (step.kind == Step::Kind::End) return PassEnd::Done;
    }
  } catch (...) {
    // Nothing of this pass stays: the counters go back to where it started.
    counters.bytes -= reported;
    counters.rows -= rows;
    rows = 0;
    try {
      throw;
    } catch (const StatementTooLong& e) {
      throw std::runtime_error(TooLongText(job.path, e));
    } catch (const JoinedStatementWarned&) {
      return PassEnd::LineByLine;
    } catch (const LocalRefused&) {
      localRefused_ = true;
      return PassEnd::Inserts;
    } catch (const NotLoadable&) {
      return PassEnd::Inserts;
    }
  }
}

std::string TableReplayer::PutBack(const ReplayJob& job) {
  if (connection_) {
    try {
      if (connection_->Connected()) connection_->ExecSQL("ROLLBACK");
    } catch (const std::exception&) {
      // A lost connection has rolled back already.
    }
  }
  // A fresh session: the failed one may be gone or left in any mode.
  connection_.reset();
  try {
    db::TMyConnection& c = Connection();
    if (HasRows(c, job.table)) {
      // An engine without transactions kept the rows that went in.
      c.ExecSQL("SET foreign_key_checks = 0");
      c.ExecSQL("DELETE FROM " + QuoteName(job.table));
      c.ExecSQL("SET foreign_key_checks = 1");
    }
    return {};
  } catch (const std::exception& e) {
    connection_.reset();
    return std::string(" Putting the table back failed as well (") + e.what() + "): it may hold part of the rows.";
  }
}

ReplayOutcome TableReplayer::Replay(const ReplayJob& job, ReplayCounters& counters, const std::atomic<bool>& cancel) {
  ReplayOutcome outcome;
  const uint64_t bytesBefore = counters.bytes.load();
  auto finish = [&](ReplayOutcome::Status status, std::string message) {
    outcome.status = status;
    outcome.message = std::move(message);
    // The bar counts a table's bytes as done whatever became of it.
    const uint64_t done = counters.bytes.load() - bytesBefore;
    if (done < job.bytes) counters.bytes += job.bytes - done;
    return outcome;
  };
  const std::string leftAs =
      job.emptied ? " The table was emptied (--truncate) and is left empty." : " The table is left as it was, empty.";
  Pass pass{join_, true, load_};
  const Pass lineByLine{false, false, false};
  // A session of the table's own: nothing a script before set (its user variables, its SQL
  // mode) is left for this one, which is judged as if it started a session.
  connection_.reset();
  for (;;) {
    try {
      const PassEnd end = ReplayOnce(job, pass, counters, cancel, outcome.rows);
      if (end == PassEnd::Done) return finish(ReplayOutcome::Status::Restored, "");
      if (const std::string failed = PutBack(job); !failed.empty())
        return finish(ReplayOutcome::Status::Failed, (end == PassEnd::Inserts ? "LOAD DATA could not carry the rows."
                                                                              : "a joined statement drew a warning.") +
                                                         failed);
      pass = end == PassEnd::Inserts ? Pass{join_, true, false} : lineByLine;
    } catch (const RowsFailed& e) {
      const std::string failed = PutBack(job);
      if (!e.named && failed.empty()) {
        pass = lineByLine;
        continue;
      }
      return finish(ReplayOutcome::Status::Failed, e.what() + (failed.empty() ? leftAs : failed));
    } catch (const std::exception& e) {
      const std::string failed = PutBack(job);
      return finish(ReplayOutcome::Status::Failed, e.what() + (failed.empty() ? leftAs : failed));
    }
  }
}

std::vector<ReplayJob> PrepareTables(const ConnectionSettings& settings, const std::string& database,
                                     std::vector<ReplayJob> jobs, bool truncate,
                                     std::vector<std::pair<ReplayJob, ReplayOutcome>>& settled) {
  std::unique_ptr<db::TMyConnection> c;
  std::vector<ReplayJob> ready;
  for (ReplayJob& job : jobs) {
    ReplayOutcome outcome;
    try {
      if (!c) {
        c = OpenConnection(settings, database);
        // A table that other tables refer to can be emptied only without the key checks.
        c->ExecSQL("SET foreign_key_checks = 0");
      }
      if (HasRows(*c, job.table)) {
        if (!truncate) {
          outcome.status = ReplayOutcome::Status::Refused;
          outcome.message = "the table already holds rows; left untouched (--truncate empties it first)";
          settled.emplace_back(std::move(job), std::move(outcome));
          continue;
        }
        c->ExecSQL("TRUNCATE TABLE " + QuoteName(job.table));
        job.emptied = true;
      }
      ready.push_back(std::move(job));
    } catch (const std::exception& e) {
      c.reset();
      outcome.message = e.what();
      settled.emplace_back(std::move(job), std::move(outcome));
    }
  }
  return ready;
}

}  // namespace restore
