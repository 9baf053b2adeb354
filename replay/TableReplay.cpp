#include "replay/TableReplay.h"

#include <algorithm>

#include "access/MyQuery.h"
#include "platform/AsciiText.h"
#include "replay/ByteSource.h"
#include "replay/InsertBatcher.h"
#include "replay/InsertLine.h"
#include "replay/ScriptCheck.h"
#include "replay/ScriptScreen.h"
#include "replay/StatementKind.h"
#include "replay/StatementReader.h"

namespace restore {
namespace {

// Statements stay below this even where the server would take more: larger ones cost memory
// on both sides and gain nothing.
constexpr size_t kMaxJoinedStatement = 4 * 1024 * 1024;

// Room for the packet's own bytes on top of the statement.
constexpr size_t kPacketOverhead = 1024;

// A joined statement drew a warning; the table is replayed again line by line.
struct JoinedStatementWarned {};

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
    connection_ = OpenConnection(settings_, database_);
    limits_ = AskServerLimits(*connection_);
    const size_t maxPacket = limits_.maxStatement;
    joinLimit_ =
        std::min(kMaxJoinedStatement, maxPacket > 2 * kPacketOverhead ? maxPacket - kPacketOverhead : kPacketOverhead);
  }
  return *connection_;
}

bool TableReplayer::ReplayOnce(const ReplayJob& job, bool join, ReplayCounters& counters,
                               const std::atomic<bool>& cancel, uint64_t& rows) {
  if (std::string why = UnsafeCharset(settings_.charset); !why.empty()) throw std::runtime_error(why);
  db::TMyConnection& c = Connection();
  db::Session& session = c.GetIConnection().session();
  c.ExecSQL("SET NAMES " + TransportCharset(c, job.table, settings_.charset));
  ScriptScreen screen(RulesFor(job.table, job.nameInScript, settings_.charset, limits_.version),
                      limits_.backslashEscapes);
  StatementReader reader(OpenScript(job.path, job.key.get()), limits_.backslashEscapes, limits_.maxStatement);
  bool inTransaction = false;
  auto begin = [&] {
    if (inTransaction) return;
    c.ExecSQL("START TRANSACTION");
    inTransaction = true;
  };
  InsertBatcher batcher(joinLimit_, [&](std::string_view sql, uint64_t n) {
    session.query(sql, false);
    if (n > 1 && QueryValue(c, "SELECT @@warning_count") != "0") throw JoinedStatementWarned{};
    rows += n;
    counters.rows += n;
  });
  uint64_t reported = 0;
  try {
    Statement s;
    while (reader.Next(s)) {
      if (cancel.load(std::memory_order_relaxed)) throw ReplayCancelled();
      const StatementVerdict verdict = screen.Check(s);
      switch (verdict.kind) {
        case StatementKind::Refused:
          throw std::runtime_error(RefusalText(job.path, s, verdict.why));
        case StatementKind::Rows:
          if (join) {
            if (const std::optional<InsertLine> line = ParseInsertLine(s)) {
              begin();
              batcher.Add(*line);
              break;
            }
          }
          batcher.Flush();
          begin();
          c.ExecSQL(s.text);
          rows += verdict.rows;
          counters.rows += verdict.rows;
          break;
        case StatementKind::Session:
          batcher.Flush();
          c.ExecSQL(s.text);
          if (SetsSqlMode(s.text)) {
            // The script's own mode must be the one its statements were judged in.
            if (BackslashEscapes(c) != screen.BackslashEscapes())
              throw std::runtime_error(RefusalText(job.path, s, "left the server in another SQL mode than it names"));
            reader.SetBackslashEscapes(screen.BackslashEscapes());
          }
          break;
        case StatementKind::Transaction:
        case StatementKind::Lock:
        case StatementKind::Keys:
        case StatementKind::Empties:
          // The table's one transaction stands in for the script's own batches and locks, and
          // the table is empty already; any of them would commit half the rows.
          batcher.Flush();
          break;
      }
      counters.bytes += reader.StoredBytesRead() - reported;
      reported = reader.StoredBytesRead();
    }
    if (std::string missing = screen.MissingClosingLines(); !missing.empty())
      throw std::runtime_error("\"" + job.path + "\": " + missing);
    batcher.Flush();
    if (inTransaction) c.ExecSQL("COMMIT");
  } catch (const StatementTooLong& e) {
    counters.bytes -= reported;
    counters.rows -= rows;
    rows = 0;
    throw std::runtime_error(TooLongText(job.path, e));
  } catch (const JoinedStatementWarned&) {
    counters.bytes -= reported;
    counters.rows -= rows;
    rows = 0;
    return false;
  } catch (...) {
    counters.bytes -= reported;
    counters.rows -= rows;
    rows = 0;
    throw;
  }
  return true;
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
  bool join = join_;
  // A session of the table's own: nothing a script before set (its user variables, its SQL
  // mode) is left for this one, which is judged as if it started a session.
  connection_.reset();
  for (;;) {
    try {
      if (ReplayOnce(job, join, counters, cancel, outcome.rows)) return finish(ReplayOutcome::Status::Restored, "");
      if (const std::string failed = PutBack(job); !failed.empty())
        return finish(ReplayOutcome::Status::Failed, "a joined statement drew a warning." + failed);
      join = false;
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
