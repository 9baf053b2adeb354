#pragma once
// What a statement of the binary log (a Query event outside row events: DDL above all) is to a
// replay confined to one database. Ours: its objects are named without a database (and it ran in
// ours) or with ours; it is one of the definition statements (tables, indexes, views, routines,
// triggers, events, sequences) and comes back with every name of our database turned into the
// target's. Another database's: every object it names is of another database; left alone.
// Server-wide: accounts, privileges, plugins, servers, another database created or dropped; not
// replayed, and said by name. Refused: anything else that reaches our database (a statement of
// another form, DROP DATABASE of ours, one that names ours and another's objects at once).
#include <string>
#include <string_view>

namespace restore {

enum class LogStatementKind { Ours, OtherDatabase, ServerWide, Refused };

struct LogStatementVerdict {
  LogStatementKind kind = LogStatementKind::Refused;
  std::string text;       // Ours: the statement to send, names of our database turned into the target's
  std::string why;        // ServerWide and Refused: for a person
  bool noEffect = false;  // Ours, but nothing to replay (CREATE DATABASE of ours, table maintenance)
};

struct LogStatementContext {
  std::string defaultDatabase;   // the one the statement ran in; empty: none
  std::string ownDatabase;       // the backed-up database, as the log names it
  std::string targetDatabase;    // where the replay goes
  bool backslashEscapes = true;  // how its quoted texts are read (the SQL mode it ran in)
  bool ansiQuotes = false;       // "x" is a name, not a text
};

LogStatementVerdict ClassifyLogStatement(std::string_view statement, const LogStatementContext& context);

}  // namespace restore
