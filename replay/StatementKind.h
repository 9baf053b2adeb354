#pragma once
// What a statement of one table's script is, by the statements our dump writes for a table (see
// dump/MyServices.cpp): its rows into that table, the session settings of its head and tail,
// its own transaction lines, locks and key switches of that table, and the emptying of it.
// Anything else is refused: a script may have been made up, and it must not reach another table,
// another database or the server's settings. An executable comment ("/*!40101 …*/") is code to
// the server, so it is judged by what it holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "replay/SessionSettings.h"
#include "replay/StatementReader.h"

namespace restore {

enum class StatementKind {
  Rows,         // INSERT [DELAYED] [IGNORE] INTO / REPLACE [DELAYED] INTO the table … VALUES literals
  Session,      // SET of the dump's session settings
  Transaction,  // BEGIN, START TRANSACTION, COMMIT
  Lock,         // LOCK TABLES the table WRITE, UNLOCK TABLES
  Keys,         // ALTER TABLE the table DISABLE KEYS / ENABLE KEYS
  Empties,      // TRUNCATE [TABLE] the table, DELETE FROM the table
  Refused,
};

// Which executable comments the server runs: "/*!NNNNN" when its version is at least NNNNN,
// "/*M!NNNNNN" on MariaDB only.
struct ServerVersion {
  unsigned number = 0;  // 10.11.6 -> 101106
  bool mariadb = false;
  // From the text of VERSION().
  static ServerVersion Parse(std::string_view text);
};

struct TableScriptRules {
  std::string table;    // the table's name as the script writes it (its character set), unquoted
  std::string charset;  // the only character set SET NAMES may name
  ServerVersion server;
};

struct StatementVerdict {
  StatementKind kind = StatementKind::Refused;
  std::string why;                          // of a refusal, for a person
  uint64_t rows = 0;                        // of Rows
  size_t valuesAt = 0;                      // of Rows: where the value lists start in the text
  std::vector<SessionAssignment> settings;  // of Session
};

// Judges one statement; backslashes is the SQL mode it is read in (its value lists).
StatementVerdict ClassifyStatement(const Statement& statement, const TableScriptRules& rules, bool backslashes);

// Why a script in this character set cannot be read safely, or empty. In some multi-byte sets a
// character's second byte may be a quote or a backslash, so where the server sees one character
// a byte reader sees the end of a string.
std::string UnsafeCharset(std::string_view charset);

// The statement sets the SQL mode (which may switch backslash escapes on or off).
bool SetsSqlMode(std::string_view statement);

}  // namespace restore
