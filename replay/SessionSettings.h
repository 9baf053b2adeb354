#pragma once
// The SET lines our dump writes at a script's head and tail: each setting is saved into a user
// variable, set for the script, and set back from that variable. Only these assignments are
// taken; any other SET (another variable, GLOBAL, PASSWORD, @@global.…) could change more than
// the replaying session.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/SqlWords.h"

namespace restore {

enum class Setting {
  CharacterSetClient,
  CharacterSetResults,
  CollationConnection,
  ForeignKeyChecks,
  SqlMode,
  TimeZone
};
enum class SettingAction { Save, Set, Restore };

struct SessionAssignment {
  Setting setting;
  SettingAction action;
  bool backslashEscapes = true;  // of a Set of the SQL mode: whether the new mode takes them
};

// The assignments of a SET statement (words positioned after SET), none when any of them is
// not one of ours. "SET NAMES x" gives an empty list when x is the charset (case aside).
std::optional<std::vector<SessionAssignment>> ParseSessionSet(SqlWords& words, std::string_view charset);

// The line that sets the setting back, as the dump writes it ("SET SQL_MODE=@OLD_SQL_MODE").
std::string RestoreLine(Setting setting);

}  // namespace restore
