#pragma once
// What a statement of a script does, as far as the restore must know: its own transaction
// control, locks and key switches, which the table's one transaction takes the place of, and
// session settings, which every connection that replays the script must run.
#include <string_view>

namespace restore {

enum class StatementKind {
  Transaction,  // BEGIN, START TRANSACTION, COMMIT, ROLLBACK
  Lock,         // LOCK TABLES, UNLOCK TABLES
  Keys,         // ALTER TABLE … DISABLE KEYS / ENABLE KEYS
  Truncate,     // TRUNCATE TABLE (the table is empty before its replay in any case)
  Set,          // SET …, also inside an executable comment "/*!40101 SET … */"
  Other,
};

StatementKind ClassifyStatement(std::string_view statement);

// The statement sets the SQL mode (which may switch backslash escapes on or off).
bool SetsSqlMode(std::string_view statement);

}  // namespace restore
