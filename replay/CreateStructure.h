#pragma once
// Creates a run's recorded structure in a database: the database itself when it is missing,
// with its recorded character set; the tables that are missing, with foreign-key checks off so
// that no order among them is needed (before the rows); then, after the rows, the routines, the
// views (a view that reads a view not made yet is tried again once the others are), the
// triggers (so they never fire on replayed rows) and the events, created disabled and set to
// their recorded state at the end, unless told to leave them disabled (a scratch database).
// Each object is created in the session it was recorded with. DEFINER clauses become the
// restoring account unless they are to be kept, and every object so changed is listed: a
// SQL SECURITY DEFINER object then runs with that account's rights.
#include <memory>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "replay/ConnectionSettings.h"
#include "replay/StructureScript.h"

namespace restore {

struct StructureOptions {
  bool keepDefiners = false;
  bool enableEvents = true;  // false: every event stays disabled
};

struct StructureOutcome {
  size_t created = 0;
  std::vector<std::string> failed;     // "view x: why", one per object not created
  std::vector<std::string> warnings;   // a table that exists with another definition
  std::vector<std::string> rewritten;  // "procedure p (DEFINER `u`@`h`)"
  bool databaseCreated = false;

  bool Ok() const { return failed.empty(); }
};

class StructureBuilder {
 public:
  StructureBuilder(ConnectionSettings settings, std::string database, std::vector<StructureStatement> statements,
                   StructureOptions options);
  ~StructureBuilder();

  // Creates the database when missing (throws when it cannot), then the missing tables.
  void CreateDatabaseAndTables(const std::string& characterSet, const std::string& collation, StructureOutcome& out);
  // Routines, views, triggers and events. Never throws for one object.
  void CreateObjects(StructureOutcome& out);

 private:
  db::TMyConnection& Connection();
  void UseSession(const ObjectSession& session);
  // Creates one object in its session. waitForOthers: a failure because something it reads is
  // missing is kept in lastFailure_ instead of out (the caller tries again later).
  bool Create(const StructureStatement& s, const std::string& sql, StructureOutcome& out, bool waitForOthers);
  std::string Statement(const StructureStatement& s, StructureOutcome& out);
  void CompareTable(const StructureStatement& s, StructureOutcome& out);

  ConnectionSettings settings_;
  std::string database_;
  std::vector<StructureStatement> statements_;
  StructureOptions options_;
  std::unique_ptr<db::TMyConnection> connection_;
  std::string currentUser_;
  std::string lastFailure_;
};

// What to add to the server's message for an error a restore of the structure meets.
std::string ExplainStructureError(unsigned code);

}  // namespace restore
