/*
 * Rebuilds a database's structure from recorded statements, using a StructureBuilder that keeps
 * one connection opened on first use. CreateDatabaseAndTables comes first: it creates the database
 * if it is absent, then creates each missing table and compares each existing one. CreateObjects
 * follows with functions and procedures, then views retried in passes until a pass makes no
 * progress, then triggers and events, and finally sets each event's recorded state. Failures and
 * warnings collect in StructureOutcome instead of stopping the build.
 */
#include "replay/CreateStructure.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "access/MyQuery.h"
#include "access/MySQLError.h"

namespace restore {
namespace {

using runfiles::StructureKind;

// The first three codes mean a statement refers to something not created yet; Create lets views
// wait on them.
constexpr unsigned kNoSuchTable = 1146;    // ER_NO_SUCH_TABLE
constexpr unsigned kViewInvalid = 1356;    // ER_VIEW_INVALID
constexpr unsigned kNoSuchRoutine = 1305;  // ER_SP_DOES_NOT_EXIST
constexpr unsigned kNeedsSuper = 1227;     // ER_SPECIFIC_ACCESS_DENIED_ERROR
constexpr unsigned kBinlogUnsafe = 1419;   // ER_BINLOG_CREATE_ROUTINE_NEED_SUPER

std::string What(const StructureStatement& s) { return std::string(runfiles::ToText(s.kind)) + " " + s.name; }

// "`u`@`h`" -> "u@h", as CURRENT_USER() gives it.
std::string Account(const std::string& definer) {
  // Drops single backticks, turns a doubled backtick into one and trims trailing spaces, so the
  // definer can be compared with currentUser_.
  std::string out;
  for (size_t i = 0; i < definer.size(); ++i) {
    if (definer[i] != '`') {
      out += definer[i];
    } else if (i + 1 < definer.size() && definer[i + 1] == '`') {
      out += '`';
      ++i;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A table's column lines as SHOW CREATE TABLE writes them ("  `name` type …").
std::vector<std::string> ColumnLines(const std::string& create) {
  std::vector<std::string> lines;
  std::stringstream in(create);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ',')) line.pop_back();
    if (line.rfind("  `", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Appended to a failure message; any other code adds nothing.
std::string ExplainStructureError(unsigned code) {
  switch (code) {
    case kBinlogUnsafe:
      return " (the server writes a binary log: an account without SUPER may create functions and triggers only "
             "when log_bin_trust_function_creators is 1; an administrator sets it with SET GLOBAL "
             "log_bin_trust_function_creators = 1, or in the server's configuration)";
    case kNeedsSuper:
      return " (an object with another account's DEFINER needs SUPER or SET USER: leave out --keep-definers to "
             "create it as the restoring account)";
    default:
      return "";
  }
}

StructureBuilder::StructureBuilder(ConnectionSettings settings, std::string database,
                                   std::vector<StructureStatement> statements, StructureOptions options)
    : settings_(std::move(settings)),
      database_(std::move(database)),
      statements_(std::move(statements)),
      options_(options) {
  // Structure sessions use utf8mb4 whatever charset the data uses; each statement sets its own
  // character_set_client in UseSession.
  settings_.charset = "utf8mb4";
}

StructureBuilder::~StructureBuilder() = default;

db::TMyConnection& StructureBuilder::Connection() {
  if (!connection_) {
    // Opens with database_ as the default, so this must not run before the database exists.
    // foreign_key_checks=0 lets a table refer to one created after it. currentUser_ is read once
    // here, for Statement's comparisons.
    connection_ = OpenConnection(settings_, database_);
    connection_->ExecSQL("SET SESSION foreign_key_checks = 0");
    currentUser_ = QueryValue(*connection_, "SELECT CURRENT_USER()");
  }
  return *connection_;
}

void StructureBuilder::UseSession(const ObjectSession& s) {
  // The names and mode were held to words and safe characters when the file was judged.
  std::string set = "SET SESSION character_set_client=" + s.characterSetClient +
                    ", collation_connection=" + s.collationConnection + ", sql_mode='" + s.sqlMode + "'";
  // time_zone is set only when the statement recorded one.
  if (!s.timeZone.empty()) set += ", time_zone='" + s.timeZone + "'";
  Connection().ExecSQL(set);
}

std::string StructureBuilder::Statement(const StructureStatement& s, StructureOutcome& out) {
  // Definers are rewritten unless keepDefiners is set. A rewrite is reported only when Account
  // shows it changes the account, and only once, because a waiting view passes through here again
  // on every retry.
  const bool rewrite = !options_.keepDefiners && s.definerLength > 0;
  const std::string said = What(s) + " (DEFINER " + s.definer + ")";
  if (rewrite && Account(s.definer) != currentUser_ &&
      std::find(out.rewritten.begin(), out.rewritten.end(), said) == out.rewritten.end())
    out.rewritten.push_back(said);
  // Events go through Disabled whether rewritten or not; CreateObjects sets their recorded state
  // afterwards when enableEvents is set.
  if (s.kind == StructureKind::Event) return s.Disabled(rewrite);
  return rewrite ? s.WithCurrentUser() : s.create;
}

bool StructureBuilder::Create(const StructureStatement& s, const std::string& sql, StructureOutcome& out,
                              bool waitForOthers) {
  try {
    UseSession(s.session);
    Connection().ExecSQL(sql);
    ++out.created;
    return true;
  } catch (const db::MySQLError& e) {
    const std::string failure = What(s) + ": " + e.what() + ExplainStructureError(e.Code());
    const unsigned c = e.Code();
    // When waiting is allowed, a missing table, invalid view or missing routine is kept in
    // lastFailure_ instead of being recorded, so the caller can retry that statement.
    if (waitForOthers && (c == kNoSuchTable || c == kViewInvalid || c == kNoSuchRoutine)) {
      lastFailure_ = failure;
      return false;
    }
    out.failed.push_back(failure);
  } catch (const std::exception& e) {
    // Another kind of exception may leave the connection unusable. Dropping it makes the next
    // Connection() open a fresh one, and UseSession sets its session again.
    if (connection_ && connection_->Broken()) connection_.reset();
    out.failed.push_back(What(s) + ": " + e.what());
  }
  // Cleared after every recorded failure, so a message from an earlier statement is not read as a
  // reason to wait.
  lastFailure_.clear();
  return false;
}

void StructureBuilder::CompareTable(const StructureStatement& s, StructureOutcome& out) {
  try {
    UseSession(s.session);
    db::TMyQuery show(&Connection());
    show.SetSQL("SHOW CREATE TABLE " + QuoteName(s.name));
    show.Open();
    // Only column lines are compared, so different keys or options give no warning. A mismatch is
    // only a warning: rows still go into the table as it is.
    if (ColumnLines(show.Fields(1).AsString()) != ColumnLines(s.create))
      out.warnings.push_back("table " + s.name +
                             " exists with other columns than the backup recorded; its rows are replayed into it "
                             "as it is");
  } catch (const std::exception& e) {
    out.warnings.push_back("table " + s.name + ": its definition could not be compared: " + e.what());
  }
}

void StructureBuilder::CreateDatabaseAndTables(const std::string& characterSet, const std::string& collation,
                                               StructureOutcome& out) {
  {
    // A separate connection with no default database, since database_ may not exist yet; it closes
    // at the end of this block.
    ConnectionSettings admin = settings_;
    auto c = OpenConnection(admin, "");
    db::TMyQuery exists(c.get());
    exists.SetSQL("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :d");
    exists.ParamByName("d").SetAsString(database_);
    exists.Open();
    if (exists.Eof()) {
      std::string create = "CREATE DATABASE " + QuoteName(database_);
      if (!characterSet.empty()) create += " CHARACTER SET " + characterSet;
      if (!collation.empty()) create += " COLLATE " + collation;
      // The query is closed before the CREATE runs on the same connection.
      exists.Close();
      c->ExecSQL(create);
      out.databaseCreated = true;
    }
  }
  std::set<std::string> existing;
  {
    db::TMyQuery tables(&Connection());
    tables.SetSQL("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
    tables.Open();
    for (; !tables.Eof(); tables.Next()) existing.insert(tables.Fields(0).AsString());
  }
  for (const StructureStatement& s : statements_) {
    if (s.kind != StructureKind::Table) continue;
    // Tables are not retried: with foreign_key_checks off, their order does not matter.
    if (existing.count(s.name))
      CompareTable(s, out);
    else
      Create(s, Statement(s, out), out, false);
  }
}

void StructureBuilder::CreateObjects(StructureOutcome& out) {
  auto createAll = [&](std::initializer_list<StructureKind> kinds) {
    for (const StructureStatement& s : statements_)
      for (StructureKind k : kinds)
        if (s.kind == k) Create(s, Statement(s, out), out, false);
  };
  // Functions and procedures are created first, in their recorded order, so views and triggers
  // that use them can find them.
  createAll({StructureKind::Function, StructureKind::Procedure});

  // Views in their recorded order; one that reads what is not there yet waits for a later pass.
  std::vector<const StructureStatement*> pending;
  for (const StructureStatement& s : statements_)
    if (s.kind == StructureKind::View) pending.push_back(&s);
  std::vector<std::string> waiting;
  // Each pass tries every pending view, and those missing an object move to the next pass.
  // Example: view A reads view B, recorded after it; pass 1 creates B, and pass 2 creates A. When
  // a pass succeeds with none, only that pass's messages are recorded, one per view still waiting.
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    std::vector<const StructureStatement*> later;
    waiting.clear();
    for (const StructureStatement* s : pending) {
      if (Create(*s, Statement(*s, out), out, true)) {
        progress = true;
      } else if (!lastFailure_.empty()) {
        later.push_back(s);
        waiting.push_back(lastFailure_);
      }
    }
    pending = std::move(later);
  }
  out.failed.insert(out.failed.end(), waiting.begin(), waiting.end());

  createAll({StructureKind::Trigger, StructureKind::Event});
  // Without enableEvents, every event stays disabled as it was created.
  if (!options_.enableEvents) return;
  for (const StructureStatement& s : statements_) {
    // An event recorded as DISABLED stays as created; ENABLED is switched on, and any other
    // recorded status gets DISABLE ON SLAVE.
    if (s.kind != StructureKind::Event || s.status == "DISABLED") continue;
    try {
      Connection().ExecSQL("ALTER EVENT " + QuoteName(s.name) +
                           (s.status == "ENABLED" ? " ENABLE" : " DISABLE ON SLAVE"));
    } catch (const std::exception& e) {
      out.failed.push_back(What(s) + ": created disabled; its state " + s.status + " could not be set: " + e.what());
    }
  }
}

}  // namespace restore
