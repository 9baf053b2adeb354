/*
 * Matches each assignment of a SET statement, operand by operand, against a fixed table of the
 * dump's save, set and restore pairs, and turns each one into a SessionAssignment. RestoreLine
 * reads the same table the other way round to write the line that sets a setting back.
 */
#include "replay/SessionSettings.h"

#include "platform/AsciiText.h"

namespace restore {
namespace {

// One accepted assignment: its target and value as the dump writes them, compared without regard
// to ASCII case.
struct Allowed {
  std::string_view target;
  std::string_view value;
  SessionAssignment assignment;
};

// Every assignment of the dump's SET lines (dump/MyServices.cpp), saved, set and set back.
constexpr Allowed kAllowed[] = {
    {"@OLD_CHARACTER_SET_CLIENT", "@@CHARACTER_SET_CLIENT", {Setting::CharacterSetClient, SettingAction::Save}},
    {"CHARACTER_SET_CLIENT", "@OLD_CHARACTER_SET_CLIENT", {Setting::CharacterSetClient, SettingAction::Restore}},
    {"@OLD_CHARACTER_SET_RESULTS", "@@CHARACTER_SET_RESULTS", {Setting::CharacterSetResults, SettingAction::Save}},
    {"CHARACTER_SET_RESULTS", "@OLD_CHARACTER_SET_RESULTS", {Setting::CharacterSetResults, SettingAction::Restore}},
    {"@OLD_COLLATION_CONNECTION", "@@COLLATION_CONNECTION", {Setting::CollationConnection, SettingAction::Save}},
    {"COLLATION_CONNECTION", "@OLD_COLLATION_CONNECTION", {Setting::CollationConnection, SettingAction::Restore}},
    {"@OLD_FOREIGN_KEY_CHECKS", "@@FOREIGN_KEY_CHECKS", {Setting::ForeignKeyChecks, SettingAction::Save}},
    {"FOREIGN_KEY_CHECKS", "0", {Setting::ForeignKeyChecks, SettingAction::Set}},
    {"FOREIGN_KEY_CHECKS", "@OLD_FOREIGN_KEY_CHECKS", {Setting::ForeignKeyChecks, SettingAction::Restore}},
    {"@OLD_SQL_MODE", "@@SQL_MODE", {Setting::SqlMode, SettingAction::Save}},
    {"SQL_MODE", "'NO_AUTO_VALUE_ON_ZERO'", {Setting::SqlMode, SettingAction::Set, true}},
    {"SQL_MODE", "'NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES'", {Setting::SqlMode, SettingAction::Set, false}},
    {"SQL_MODE", "@OLD_SQL_MODE", {Setting::SqlMode, SettingAction::Restore}},
    {"@OLD_TIME_ZONE", "@@TIME_ZONE", {Setting::TimeZone, SettingAction::Save}},
    {"TIME_ZONE", "'+00:00'", {Setting::TimeZone, SettingAction::Set}},
    {"TIME_ZONE", "@OLD_TIME_ZONE", {Setting::TimeZone, SettingAction::Restore}},
};

// "@name", "@@name", a bare word, or '…' without quotes or backslashes inside, as written.
std::string_view Operand(SqlWords& words) {
  const std::string_view rest = words.Rest();
  size_t end = 0;
  if (words.At('\'')) {
    end = rest.find('\'', 1);
    // A quoted value that is never closed or holds a backslash is refused, so no escape rules are
    // needed to read it.
    if (end == std::string_view::npos || rest.substr(0, end).find('\\') != std::string_view::npos) return {};
    ++end;
  } else {
    while (end < rest.size() && end < 2 && rest[end] == '@') ++end;
    const size_t name = end;
    while (end < rest.size() && IsNameByte(rest[end])) ++end;
    // '@' signs with no name after them, or no name at all, give empty, which refuses the
    // statement.
    if (end == name) return {};
  }
  words.Skip(end);
  words.Blanks();
  return rest.substr(0, end);
}

}  // namespace

std::optional<std::vector<SessionAssignment>> ParseSessionSet(SqlWords& words, std::string_view charset) {
  if (words.Keyword("NAMES")) {
    const std::string_view name = words.Word();
    // Only the one character set is taken and nothing may follow it: "SET NAMES utf8mb4" with
    // charset "UTF8MB4" gives an empty list, while "SET NAMES utf8mb4 COLLATE x" is refused.
    if (name.empty() || !platform::SameTextAscii(name, charset) || !words.AtEnd()) return std::nullopt;
    return std::vector<SessionAssignment>{};
  }
  std::vector<SessionAssignment> list;
  do {
    const std::string_view target = Operand(words);
    if (target.empty() || !words.Take('=')) return std::nullopt;
    const std::string_view value = Operand(words);
    if (value.empty()) return std::nullopt;
    // Each target and value pair appears once in the table, so at most one entry matches; in
    // "TIME_ZONE='+00:00'" the quotes are part of the value compared.
    const Allowed* found = nullptr;
    for (const Allowed& a : kAllowed)
      if (platform::SameTextAscii(a.target, target) && platform::SameTextAscii(a.value, value)) found = &a;
    if (!found) return std::nullopt;
    list.push_back(found->assignment);
  } while (words.Take(','));
  // Anything left after the last assignment refuses the whole statement, not just that part.
  if (!words.AtEnd()) return std::nullopt;
  return list;
}

// Every Setting has one Restore entry in the table: RestoreLine(Setting::TimeZone) gives "SET
// TIME_ZONE=@OLD_TIME_ZONE".
std::string RestoreLine(Setting setting) {
  for (const Allowed& a : kAllowed)
    if (a.assignment.setting == setting && a.assignment.action == SettingAction::Restore)
      return "SET " + std::string(a.target) + "=" + std::string(a.value);
  return {};
}

}  // namespace restore
