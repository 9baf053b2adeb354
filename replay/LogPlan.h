#pragma once
// What a replay sends for one transaction of the archived log, confined to one database: its row
// events of our tables as the server wrote them (each Table_map with its row events, so that the
// server applies them itself: no row is decoded here), a Table_map renamed when the target is
// another database, and its definition statements that LogStatement accepts, each after the
// session settings it ran in. Rows of other databases' tables are left out; a statement that
// reaches our database but is not one to replay refuses the transaction whole.
#include <set>
#include <string>
#include <vector>

#include "binlog/LogTransactions.h"
#include "replay/LogStatement.h"

namespace restore {

struct ReplayStep {
  bool events = false;  // true: row events for one BINLOG statement; false: an SQL statement
  std::string bytes;
};

struct TransactionPlan {
  enum class Outcome { Apply, NotOurs, Refused };
  Outcome outcome = Outcome::NotOurs;
  std::vector<ReplayStep> steps;         // without the BEGIN and COMMIT around them
  bool rowsOnly = true;                  // only row events: it may share a server transaction with others
  bool standalone = false;               // a statement that commits by itself (DDL): no BEGIN and COMMIT
  std::string why;                       // of a refusal, for a person
  std::vector<std::string> notReplayed;  // server-wide statements, by name and why
  std::set<std::string> tables;          // ours that its row events change, as the log names them
};

// context.defaultDatabase is ignored: each statement's own is used.
TransactionPlan PlanTransaction(const binlog::LogTransaction& transaction, const LogStatementContext& context);

// The statement's first characters, on one line.
std::string Excerpt80(const std::string& statement);

}  // namespace restore
