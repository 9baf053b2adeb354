/*
 * Reads the database's structure through DefinitionReader::Rows. On its first call, Rows caches
 * the session's sql_mode and character sets. On each call it switches them only when they would
 * change the server's text, runs the query, then puts them back, even when the read throws. Table
 * reads one CREATE TABLE. Objects reads the database defaults, then views, routines, triggers and
 * events in that order. Each reader turns a failure for one object, or for a whole kind, into a
 * line in problems, so the rest are still read. Views are put in creation order before they are
 * appended.
 */
#include "run/Definitions.h"

#include <set>
#include <sstream>

#include "access/MyQuery.h"
#include "platform/TextEncoding.h"
#include "run/ViewOrder.h"

namespace run {
namespace {

using runfiles::StructureKind;

// Definitions are read, and names sent, in this character set unless an object's own is asked for.
constexpr const char* kDefinitionCharset = "utf8mb4";

// Doubles each backtick inside the name, so a`b becomes `a``b`, and the name can never close the
// quoting early.
std::string QuotedName(const std::string& name) {
  std::string q = "`";
  for (char c : name) {
    q += c;
    if (c == '`') q += '`';
  }
  return q + "`";
}

std::string Qualified(const std::string& database, const std::string& name) {
  return QuotedName(database) + "." + QuotedName(name);
}

// Character set and collation names are words; anything else is not sent back to the server.
bool IsWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A NULL column becomes an empty string.
std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

}  // namespace

// Splits the mode on commas and matches each word exactly and with case;
// "STRICT_TRANS_TABLES,ANSI_QUOTES" gives true, and an empty mode gives false.
bool ModeAltersDefinitions(const std::string& sqlMode) {
  static const std::set<std::string> kAltering = {"ANSI_QUOTES",    "NO_FIELD_OPTIONS",
                                                  "NO_KEY_OPTIONS", "NO_TABLE_OPTIONS",
                                                  "MYSQL323",       "MYSQL40",
                                                  "ANSI",           "DB2",
                                                  "MAXDB",          "MSSQL",
                                                  "ORACLE",         "POSTGRESQL"};
  std::stringstream words(sqlMode);
  for (std::string word; std::getline(words, word, ',');)
    if (kAltering.count(word)) return true;
  return false;
}

std::vector<DefinitionReader::Row> DefinitionReader::Rows(const std::string& sql, const std::string& charset,
                                                          const std::string& database) {
  // The values cached here are what every later setBack restores, so the reader assumes nothing
  // else changes these session variables after its first read.
  if (!sessionRead_) {
    db::TMyQuery q(&connection_);
    q.SetSQL("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, @@SESSION.character_set_results");
    q.Open();
    sqlMode_ = q.Fields(0).AsString();
    client_ = q.Fields(1).AsString();
    // NULL is kept apart from a name so that setBack can write NULL back, not an empty name.
    resultsNull_ = q.Fields(2).IsNull();
    results_ = q.Fields(2).AsString();
    sessionRead_ = true;
  }
  // The charset is spliced unquoted into SET SESSION, so anything but a word is refused before it
  // is sent.
  if (!IsWord(charset)) throw std::runtime_error("unexpected character set name \"" + charset + "\"");
  // A SET is sent only when something differs: with mode "STRICT_TRANS_TABLES", client and results
  // both utf8mb4, and utf8mb4 asked for, nothing is sent; asking for latin1 results sends it.
  const bool set =
      ModeAltersDefinitions(sqlMode_) || client_ != kDefinitionCharset || resultsNull_ || results_ != charset;
  if (set)
    connection_.ExecSQL(std::string("SET SESSION sql_mode='', character_set_client=") + kDefinitionCharset +
                        ", character_set_results=" + charset);
  const std::string setBack = "SET SESSION sql_mode='" + sqlMode_ + "', character_set_client=" + client_ +
                              ", character_set_results=" + (resultsNull_ ? std::string("NULL") : results_);
  std::vector<Row> rows;
  try {
    db::TMyQuery q(&connection_);
    q.SetSQL(sql);
    // Only queries written with :nome get a database passed in; the others keep the empty default
    // and bind nothing.
    if (!database.empty()) q.ParamByName("nome").SetAsString(database);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      Row row;
      for (size_t i = 0; i < q.FieldCount(); ++i)
        row.push_back(q.Fields(i).IsNull() ? std::nullopt : std::optional<std::string>(q.Fields(i).ServerBytes()));
      rows.push_back(std::move(row));
    }
  } catch (...) {
    // On a broken connection no restore is tried. A failing restore is swallowed, so the rethrow
    // carries the read's own error.
    if (set && !connection_.Broken()) {
      try {
        connection_.ExecSQL(setBack);
      } catch (...) {
        // The read's own failure is the one to report.
      }
    }
    throw;
  }
  // If this restore throws, the rows are dropped and its error goes to the caller.
  if (set) connection_.ExecSQL(setBack);
  return rows;
}

ObjectDefinition DefinitionReader::Table(const std::u16string& table) {
  ObjectDefinition d;
  d.kind = StructureKind::Table;
  d.name = platform::Utf16ToUtf8(table);
  // The result's columns are Table and Create Table, so the text sits at index 1.
  const std::vector<Row> rows = Rows("SHOW CREATE TABLE " + QuotedName(d.name), kDefinitionCharset);
  if (rows.empty() || rows[0].size() < 2 || !rows[0][1])
    throw std::runtime_error("SHOW CREATE TABLE " + d.name + " gave no definition");
  d.create = *rows[0][1];
  return d;
}

DatabaseObjects DefinitionReader::Objects(const std::string& database) {
  DatabaseObjects into;
  try {
    const std::vector<Row> rows = Rows(
        "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
        "WHERE SCHEMA_NAME = :nome",
        kDefinitionCharset, database);
    // An empty result means no schema of that name; like any other failure here, it becomes a
    // problem and the other kinds are still read.
    if (rows.empty()) throw std::runtime_error("the database is not in the catalogue");
    into.characterSet = Text(rows[0][0]);
    into.collation = Text(rows[0][1]);
  } catch (const std::exception& e) {
    into.problems.push_back(std::string("the database's character set: ") + e.what());
  }
  ReadViews(database, into);
  ReadRoutines(database, into);
  ReadTriggers(database, into);
  ReadEvents(database, into);
  return into;
}

void DefinitionReader::ReadViews(const std::string& database, DatabaseObjects& into) {
  std::vector<ObjectDefinition> views;
  try {
    // The outer list is read in utf8mb4 and carries each view's recorded client character set; the
    // inner SHOW CREATE VIEW asks for its results in that set.
    for (const Row& r : Rows("SELECT TABLE_NAME, CHARACTER_SET_CLIENT FROM information_schema.VIEWS "
                             "WHERE TABLE_SCHEMA = :nome "
                             "ORDER BY TABLE_NAME",
                             kDefinitionCharset, database)) {
      // The name is filled in before the inner try so that a failure's problem line can name the
      // view.
      ObjectDefinition v;
      v.kind = StructureKind::View;
      v.name = Text(r[0]);
      try {
        // The server's text of the view, in the character set its creator wrote in (which holds
        // every character of it); View, Create View, character_set_client, collation_connection.
        const std::vector<Row> shown = Rows("SHOW CREATE VIEW " + Qualified(database, v.name), Text(r[1]));
        if (shown.empty() || shown[0].size() < 4 || !shown[0][1]) throw std::runtime_error("no definition shown");
        v.create = *shown[0][1];
        v.characterSetClient = Text(shown[0][2]);
        v.collationConnection = Text(shown[0][3]);
        views.push_back(std::move(v));
      } catch (const std::exception& e) {
        into.problems.push_back("view " + v.name + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    into.problems.push_back(std::string("views: ") + e.what());
  }
  // ViewCreationOrder returns indices into named, which lines up with views; views that failed to
  // read are not in it, so they are never ordered.
  std::vector<NamedDefinition> named;
  for (const ObjectDefinition& v : views) named.push_back({v.name, v.create});
  for (size_t i : ViewCreationOrder(named)) into.objects.push_back(views[i]);
}

// A routine's, trigger's or event's own text, as its creator sent it, in its recorded
// character set; the server keeps the SQL mode and character sets it was created under.
void DefinitionReader::ReadRoutines(const std::string& database, DatabaseObjects& into) {
  try {
    for (const Row& r : Rows("SELECT ROUTINE_NAME, ROUTINE_TYPE, CHARACTER_SET_CLIENT FROM information_schema.ROUTINES "
                             "WHERE ROUTINE_SCHEMA = :nome ORDER BY ROUTINE_TYPE, ROUTINE_NAME",
                             kDefinitionCharset, database)) {
      ObjectDefinition d;
      d.name = Text(r[0]);
      const std::string type = Text(r[1]);
      // Any ROUTINE_TYPE other than FUNCTION or PROCEDURE becomes a problem and is skipped, and
      // the loop goes on.
      if (type != "FUNCTION" && type != "PROCEDURE") {
        into.problems.push_back(type + " " + d.name + ": this kind of routine is not backed up");
        continue;
      }
      d.kind = type == "FUNCTION" ? StructureKind::Function : StructureKind::Procedure;
      const std::string lower = type == "FUNCTION" ? "function " : "procedure ";
      try {
        // Procedure/Function, sql_mode, Create …, character_set_client, collation_connection, …
        const std::vector<Row> shown = Rows("SHOW CREATE " + type + " " + Qualified(database, d.name), Text(r[2]));
        if (shown.empty() || shown[0].size() < 5) throw std::runtime_error("no definition shown");
        // A NULL Create column with the row otherwise present is the server hiding the body.
        if (!shown[0][2])
          throw std::runtime_error(
              "its body is hidden from this account (the server shows it only to its definer or to an account "
              "that may read mysql.proc); not backed up");
        d.sqlMode = Text(shown[0][1]);
        d.create = *shown[0][2];
        d.characterSetClient = Text(shown[0][3]);
        d.collationConnection = Text(shown[0][4]);
        into.objects.push_back(std::move(d));
      } catch (const std::exception& e) {
        into.problems.push_back(lower + d.name + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    into.problems.push_back(std::string("routines: ") + e.what());
  }
}

void DefinitionReader::ReadTriggers(const std::string& database, DatabaseObjects& into) {
  try {
    // The order by table, timing, event and ACTION_ORDER keeps the firing order, so creating the
    // triggers in list order rebuilds it.
    for (const Row& r : Rows("SELECT TRIGGER_NAME, CHARACTER_SET_CLIENT FROM information_schema.TRIGGERS "
                             "WHERE TRIGGER_SCHEMA = :nome "
                             "ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER",
                             kDefinitionCharset, database)) {
      ObjectDefinition d;
      d.kind = StructureKind::Trigger;
      d.name = Text(r[0]);
      try {
        // Trigger, sql_mode, SQL Original Statement, character_set_client, collation_connection, …
        const std::vector<Row> shown = Rows("SHOW CREATE TRIGGER " + Qualified(database, d.name), Text(r[1]));
        if (shown.empty() || shown[0].size() < 5 || !shown[0][2]) throw std::runtime_error("no definition shown");
        d.sqlMode = Text(shown[0][1]);
        d.create = *shown[0][2];
        d.characterSetClient = Text(shown[0][3]);
        d.collationConnection = Text(shown[0][4]);
        into.objects.push_back(std::move(d));
      } catch (const std::exception& e) {
        into.problems.push_back("trigger " + d.name + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    into.problems.push_back(std::string("triggers: ") + e.what());
  }
}

void DefinitionReader::ReadEvents(const std::string& database, DatabaseObjects& into) {
  try {
    // SHOW EVENTS, unlike the catalogue's table, fails for an account that may not see them.
    // Db, Name, Definer, Time zone, Type, Execute at, Interval value, Interval field, Starts,
    // Ends, Status, Originator, character_set_client, …
    for (const Row& r : Rows("SHOW EVENTS FROM " + QuotedName(database), kDefinitionCharset)) {
      // This check is outside the per-event try, so a short row ends the whole events read with
      // one "events:" problem.
      if (r.size() < 13) throw std::runtime_error("SHOW EVENTS gave fewer columns than expected");
      ObjectDefinition d;
      d.kind = StructureKind::Event;
      d.name = Text(r[1]);
      d.status = Text(r[10]);
      try {
        // Event, sql_mode, time_zone, Create Event, character_set_client, collation_connection, …
        const std::vector<Row> shown = Rows("SHOW CREATE EVENT " + Qualified(database, d.name), Text(r[12]));
        if (shown.empty() || shown[0].size() < 6 || !shown[0][3]) throw std::runtime_error("no definition shown");
        d.sqlMode = Text(shown[0][1]);
        d.timeZone = Text(shown[0][2]);
        d.create = *shown[0][3];
        d.characterSetClient = Text(shown[0][4]);
        d.collationConnection = Text(shown[0][5]);
        into.objects.push_back(std::move(d));
      } catch (const std::exception& e) {
        into.problems.push_back("event " + d.name + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    into.problems.push_back(std::string("events: ") + e.what());
  }
}

}  // namespace run
