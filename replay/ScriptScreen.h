#pragma once
// Judges a table's script statement by statement, with what the statements before left behind:
// the SQL mode (whether backslashes escape in the next statements), the settings saved and set
// back, and whether rows came already. Both reads of a script go through it: the check before
// the table is touched and the replay itself, so a script changed in between is stopped as well.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "replay/StatementKind.h"
#include "replay/StatementReader.h"

namespace restore {

class ScriptScreen {
 public:
  // backslashes: the SQL mode of the session the script starts in.
  ScriptScreen(TableScriptRules rules, bool backslashes);

  // The verdict on the next statement; a refusal's why says what is wrong with it.
  StatementVerdict Check(const Statement& statement);
  // The mode the next statements are read in.
  bool BackslashEscapes() const { return backslashes_; }
  // Why the script, read to its end, is not whole: the closing lines the dump writes last are
  // missing (a cut file). Empty when it is whole.
  std::string MissingClosingLines() const;

 private:
  void Apply(const SessionAssignment& a);

  TableScriptRules rules_;
  bool backslashes_;
  std::optional<bool> savedBackslashes_;
  std::set<Setting> saved_;  // saved and not yet set back
  std::set<Setting> restored_;
  bool rowsSeen_ = false;
  // The head of the last INSERT line judged whole ("INSERT INTO t(a, b) VALUES "): the next
  // lines mostly repeat it byte for byte, and then only their values need reading.
  std::string rowsHead_;
};

// "<path>", line 12: "DROP DATABASE x": <why>.
std::string RefusalText(const std::string& path, const Statement& statement, const std::string& why);

}  // namespace restore
