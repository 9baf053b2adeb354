/*
 * Turns one archived transaction into a TransactionPlan by walking its events once, in order.
 * Table maps and row events of the own database collect in pending_ until a row event ends the
 * statement; they are then joined into one events step. A Query event first closes any open group,
 * then ClassifyLogStatement judges it, and an accepted one becomes a session SET step followed by
 * the statement. A refusal clears every step and stops the walk.
 */
#include "replay/LogPlan.h"

#include <map>

#include "binlog/Event.h"
#include "binlog/QueryEvent.h"
#include "binlog/RowEvents.h"

namespace restore {
namespace {

// Bits of a Query event's sql_mode, tested to learn how that statement's quoted texts and double
// quotes are read.
constexpr uint64_t kAnsiQuotes = 1ull << 2;
constexpr uint64_t kNoBackslashEscapes = 1ull << 20;
constexpr uint8_t kGtidStandalone = 0x01;

// Reads the type byte at offset 4 of the event's common header.
uint8_t TypeOf(const std::string& event) { return static_cast<uint8_t>(event[4]); }

// The session a definition statement ran in, as far as its event says.
std::string SessionOf(const binlog::QueryEvent& q, std::time_t stamp) {
  // Each statement step is preceded by this SET, so the server runs it with the checks, SQL mode,
  // character settings and timestamp recorded for it; the timestamp is the transaction's stamp.
  std::string set = "SET @@session.foreign_key_checks=" + std::string(q.ForeignKeyChecksOff() ? "0" : "1") +
                    ", @@session.unique_checks=" + (q.UniqueChecksOff() ? "0" : "1") +
                    ", @@session.timestamp=" + std::to_string(stamp);
  if (q.sqlMode) set += ", @@session.sql_mode=" + std::to_string(*q.sqlMode);
  if (q.clientCharset)
    set += ", @@session.character_set_client=" + std::to_string(*q.clientCharset) +
           ", @@session.collation_connection=" + std::to_string(*q.connectionCollation) +
           ", @@session.collation_server=" + std::to_string(*q.serverCollation);
  return set;
}

// "statement…" (between double quotes), built by appending: GCC 12 warns falsely on a literal plus a string.
std::string Quoted(const std::string& statement) {
  std::string out(1, '"');
  out += Excerpt80(statement);
  out += '"';
  return out;
}

bool IsXa(const std::string& s) {
  return s.size() >= 3 && (s[0] == 'X' || s[0] == 'x') && (s[1] == 'A' || s[1] == 'a') && s[2] == ' ';
}

class Planner {
 public:
  Planner(const binlog::LogTransaction& t, const LogStatementContext& c) : t_(t), c_(c) {}

  TransactionPlan Run() {
    for (const std::string& event : t_.events) {
      if (plan_.outcome == TransactionPlan::Outcome::Refused) return plan_;
      Take(event);
    }
    EndStatement();
    // An event of another type, met while nothing of ours was pending, refuses only a transaction
    // that has steps; one holding nothing of ours stays NotOurs.
    if (plan_.outcome != TransactionPlan::Outcome::Refused && !unplaced_.empty() && !plan_.steps.empty())
      Refuse("holds an event of type " + std::to_string(unplaced_.front()) +
             " that this program does not know, outside the row events it could pass it on with");
    return plan_;
  }

 private:
  void Take(const std::string& event) {
    const uint8_t type = TypeOf(event);
    if (type == binlog::type::kGtid) {
      // A GTID event too short to hold the flags byte counts as not standalone.
      plan_.standalone = event.size() > binlog::kEventHeaderSize + 12 &&
                         (static_cast<uint8_t>(event[binlog::kEventHeaderSize + 12]) & kGtidStandalone);
    } else if (type == binlog::type::kAnnotateRows || type == binlog::type::kXid) {
      // The annotation only shows the statement; the commit is ours to send.
    } else if (type == binlog::type::kTableMap) {
      const binlog::TableMap map = binlog::ParseTableMap(event, t_.format);
      const bool ours = map.database == c_.ownDatabase;
      // Every table map is recorded, ours or not, so each later row event can be sorted by its
      // table id; only ours are kept, renamed when the target differs.
      ours_[map.tableId] = ours;
      tables_[map.tableId] = map.table;
      if (ours)
        pending_.push_back(c_.targetDatabase == c_.ownDatabase
                               ? event
                               : binlog::WithDatabase(event, map, c_.targetDatabase, t_.format));
    } else if (binlog::IsRowsEvent(type)) {
      const binlog::RowsEvent rows = binlog::ParseRowsEvent(event, t_.format);
      if (ours_[rows.tableId]) {
        plan_.tables.insert(tables_[rows.tableId]);
        pending_.push_back(event);
        // What is sent ends here: table maps or other events after the last row event of ours are
        // dropped when the statement ends.
        lastRows_ = pending_.size();
      }
      if (rows.endsStatement) EndStatement();
    } else if (type == binlog::type::kQuery) {
      Query(binlog::ParseQueryEvent(event, t_.format.checksumSize));
    } else if (!pending_.empty()) {
      pending_.push_back(event);  // passed on with the row events it stands among
    } else {
      unplaced_.push_back(type);
    }
  }

  void EndStatement() {
    if (lastRows_ > 0) {
      std::string& last = pending_[lastRows_ - 1];
      // The statement may have ended on another database's row event, which is not sent, so the
      // last of ours gets the end flag. Example: map t1, map x, rows t1, rows x ending it: the
      // step holds map t1 and rows t1, now flagged.
      if (!binlog::ParseRowsEvent(last, t_.format).endsStatement) last = binlog::WithStatementEnd(last, t_.format);
      std::string group;
      for (size_t i = 0; i < lastRows_; ++i) group += pending_[i];
      plan_.steps.push_back({true, std::move(group)});
      plan_.outcome = TransactionPlan::Outcome::Apply;
    }
    pending_.clear();
    lastRows_ = 0;
  }

  void Query(const binlog::QueryEvent& q) {
    if (q.statement == "BEGIN" || q.statement == "COMMIT" || q.statement == "ROLLBACK") return;
    if (IsXa(q.statement))
      return Refuse(Quoted(q.statement) + " is part of an XA transaction, which the replay does not apply");
    EndStatement();
    LogStatementContext c = c_;
    c.defaultDatabase = q.database;
    // Each statement is read with its own default database and quoting mode; without a recorded
    // mode, backslashes escape and double quotes delimit texts.
    c.backslashEscapes = !(q.sqlMode && (*q.sqlMode & kNoBackslashEscapes));
    c.ansiQuotes = q.sqlMode && (*q.sqlMode & kAnsiQuotes);
    const LogStatementVerdict v = ClassifyLogStatement(q.statement, c);
    switch (v.kind) {
      case LogStatementKind::Ours:
        // CREATE DATABASE of ours and table maintenance add no step, so alone they leave the plan
        // NotOurs.
        if (v.noEffect) return;
        plan_.steps.push_back({false, SessionOf(q, t_.stamp)});
        plan_.steps.push_back({false, v.text});
        plan_.rowsOnly = false;
        plan_.outcome = TransactionPlan::Outcome::Apply;
        return;
      case LogStatementKind::OtherDatabase:
        return;
      case LogStatementKind::ServerWide:
        plan_.notReplayed.push_back(Quoted(q.statement) + ": " + v.why);
        return;
      case LogStatementKind::Refused:
        return Refuse(Quoted(q.statement) + " " + v.why);
    }
  }

  void Refuse(std::string why) {
    plan_.outcome = TransactionPlan::Outcome::Refused;
    plan_.why = std::move(why);
    plan_.steps.clear();
  }

  const binlog::LogTransaction& t_;
  const LogStatementContext& c_;
  TransactionPlan plan_;
  std::map<uint64_t, bool> ours_;
  std::map<uint64_t, std::string> tables_;
  std::vector<std::string> pending_;
  size_t lastRows_ = 0;  // pending_ up to here ends with a row event of ours
  std::vector<uint8_t> unplaced_;
};

}  // namespace

std::string Excerpt80(const std::string& statement) {
  std::string out;
  for (const char c : statement) {
    // Counts bytes; the ellipsis is added only when more bytes remain, so a statement of exactly
    // 80 bytes is shown whole.
    if (out.size() >= 80) return out + "…";
    out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  return out;
}

TransactionPlan PlanTransaction(const binlog::LogTransaction& transaction, const LogStatementContext& context) {
  return Planner(transaction, context).Run();
}

}  // namespace restore
