#include "replay/ScriptScreen.h"

#include "replay/ValueList.h"

namespace restore {

ScriptScreen::ScriptScreen(TableScriptRules rules, bool backslashes)
    : rules_(std::move(rules)), backslashes_(backslashes) {}

void ScriptScreen::Apply(const SessionAssignment& a) {
  switch (a.action) {
    case SettingAction::Save:
      saved_.insert(a.setting);
      if (a.setting == Setting::SqlMode) savedBackslashes_ = backslashes_;
      break;
    case SettingAction::Set:
      if (a.setting == Setting::SqlMode) backslashes_ = a.backslashEscapes;
      break;
    case SettingAction::Restore:
      if (saved_.erase(a.setting)) restored_.insert(a.setting);
      // Set back from a variable never saved, the server refuses the SQL mode: it stays.
      if (a.setting == Setting::SqlMode && savedBackslashes_) backslashes_ = *savedBackslashes_;
      break;
  }
}

StatementVerdict ScriptScreen::Check(const Statement& statement) {
  const std::string_view text = statement.text;
  if (!rowsHead_.empty() && !statement.hasComment && text.starts_with(rowsHead_)) {
    const std::string_view lists = text.substr(rowsHead_.size());
    const ValueListScan scan = ScanValueLists(lists, backslashes_);
    if (scan.Whole(lists)) {
      StatementVerdict v;
      v.kind = StatementKind::Rows;
      v.rows = scan.tuples;
      v.valuesAt = rowsHead_.size();
      return v;
    }
  }
  StatementVerdict v = ClassifyStatement(statement, rules_, backslashes_);
  switch (v.kind) {
    case StatementKind::Rows:
      rowsSeen_ = true;
      // Not for a line inside an executable comment, whose lists end before its "*/".
      if (!text.starts_with("/*")) rowsHead_.assign(text.substr(0, v.valuesAt));
      break;
    case StatementKind::Empties:
      // Before the rows the table is empty already; after them it would lose rows of its own backup.
      if (rowsSeen_) {
        v.kind = StatementKind::Refused;
        v.why = "empties the table after rows of it";
      }
      break;
    case StatementKind::Session:
      for (const SessionAssignment& a : v.settings) Apply(a);
      break;
    default:
      break;
  }
  return v;
}

std::string ScriptScreen::MissingClosingLines() const {
  std::string missing;
  auto add = [&](Setting s) { missing += (missing.empty() ? "" : ", ") + RestoreLine(s); };
  // Every script of ours saves these two at its head and sets them back at its end.
  for (Setting s : {Setting::ForeignKeyChecks, Setting::SqlMode})
    if (!restored_.count(s) || saved_.count(s)) add(s);
  for (Setting s : saved_)
    if (s != Setting::ForeignKeyChecks && s != Setting::SqlMode) add(s);
  if (missing.empty()) return {};
  return "the script ends without its closing lines (" + missing + "): the file may be cut short";
}

std::string RefusalText(const std::string& path, const Statement& statement, const std::string& why) {
  return "\"" + path + "\", line " + std::to_string(statement.line) + ": \"" + Excerpt(statement.text) + "\" " + why;
}

}  // namespace restore
