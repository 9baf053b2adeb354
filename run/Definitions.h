#pragma once
// The database's structure as the server shows it: each table's CREATE TABLE, read on the
// connection that read its rows (inside the run's snapshot, whose metadata lock holds the
// definition until the run ends), and the database's defaults, views, routines, triggers and
// events, read once while the snapshot is open. DDL is not versioned: an object changed by
// another session during the run is read as it stands when it is read.
#include <optional>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "runfiles/StructureManifest.h"

namespace run {

struct ObjectDefinition {
  runfiles::StructureKind kind = runfiles::StructureKind::Table;
  std::string name;    // UTF-8
  std::string create;  // the server's statement, in characterSetClient's bytes
  // The session the statement is to be run in: the object's own recorded settings (a table's
  // and a view's text is the server's, shown in SQL mode '' and UTF-8).
  std::string sqlMode;
  std::string characterSetClient = "utf8mb4";
  std::string collationConnection = "utf8mb4_general_ci";
  std::string timeZone;  // events only
  std::string status;    // events only: ENABLED, DISABLED or SLAVESIDE_DISABLED
};

struct DatabaseObjects {
  std::string characterSet, collation;  // the database's defaults
  // Views (each after the views it reads), functions, procedures, triggers (by table and their
  // order of firing), events.
  std::vector<ObjectDefinition> objects;
  std::vector<std::string> problems;  // what could not be read, and why
};

// Reads definitions on a connection that reads rows too. The server's text depends on the
// session (ANSI_QUOTES quotes names with '"', the NO_*_OPTIONS modes leave parts out, results in
// another character set lose characters): when the session's settings would change it, they are
// set for the read and set back after it, so the rows that follow are read exactly as before.
class DefinitionReader {
 public:
  explicit DefinitionReader(db::TMyConnection& connection) : connection_(connection) {}

  // CREATE TABLE of a table of the connection's database, UTF-8. Throws what the server says.
  ObjectDefinition Table(const std::u16string& table);

  // Everything but the tables. A failure to read one object or one kind of object is listed in
  // problems; the others are still read.
  DatabaseObjects Objects(const std::string& database);

 private:
  using Row = std::vector<std::optional<std::string>>;
  // Runs sql (":nome" bound to database) with results in `charset`.
  std::vector<Row> Rows(const std::string& sql, const std::string& charset, const std::string& database = "");
  void ReadViews(const std::string& database, DatabaseObjects& into);
  void ReadRoutines(const std::string& database, DatabaseObjects& into);
  void ReadTriggers(const std::string& database, DatabaseObjects& into);
  void ReadEvents(const std::string& database, DatabaseObjects& into);

  db::TMyConnection& connection_;
  bool sessionRead_ = false;
  std::string sqlMode_, client_, results_;
  bool resultsNull_ = false;
};

// The session SQL mode changes how the server shows a definition.
bool ModeAltersDefinitions(const std::string& sqlMode);

}  // namespace run
