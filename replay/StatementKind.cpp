/*
 * Judges one statement of a table's script. ClassifyStatement strips the terminator and any
 * executable comment (Unwrap), then the leading keywords pick a path: INSERT and REPLACE go to
 * ClassifyRows, which checks the table name, any column list and that the value lists fill the
 * rest; SET goes to ParseSessionSet; other forms must name the table and end on fixed words. Each
 * path gives a verdict with its kind and details, or a refusal with a reason for a person.
 */
#include "replay/StatementKind.h"

#include <optional>

#include "platform/AsciiText.h"
#include "replay/SqlWords.h"
#include "replay/ValueList.h"

namespace restore {
namespace {

StatementVerdict Refuse(std::string why) {
  StatementVerdict v;
  v.why = std::move(why);
  return v;
}

StatementVerdict Is(StatementKind kind) {
  StatementVerdict v;
  v.kind = kind;
  return v;
}

size_t Digits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

// The table's name, unqualified: why not, or empty when it is the table.
std::string CheckName(SqlWords& words, const TableScriptRules& rules) {
  const std::optional<std::string> name = words.Name();
  if (!name) return "names no table";
  // A '.' after the name means it named a database, so the statement is refused.
  if (words.At('.')) return "names a table of another database (" + *name + ".…)";
  // Compared byte for byte, case included, with the name as the script's character set spells it.
  if (*name != rules.table) return "names another table (" + *name + ")";
  return {};
}

// text: the whole statement, which words read a part of.
StatementVerdict ClassifyRows(SqlWords& words, std::string_view text, const TableScriptRules& rules, bool backslashes) {
  if (std::string why = CheckName(words, rules); !why.empty()) return Refuse(why);
  if (words.Take('(')) {
    do {
      if (!words.Name()) return Refuse("has a column list that is not one of names");
    } while (words.Take(','));
    if (!words.Take(')')) return Refuse("has a column list that is not one of names");
  }
  if (!words.Keyword("VALUES")) return Refuse("inserts other than a list of values");
  const std::string_view lists = words.Rest();
  // The value lists must run to the end of the text; otherwise the refusal quotes 30 bytes from
  // where the scan stopped.
  const ValueListScan scan = ScanValueLists(lists, backslashes);
  if (!scan.Whole(lists)) {
    const size_t at = scan.stop;
    return Refuse("holds something other than literal values (at \"" + Excerpt(lists.substr(at), 30) + "\")");
  }
  StatementVerdict v = Is(StatementKind::Rows);
  v.rows = scan.tuples;
  // The view read here lies inside statement.text, so the pointer difference is an offset into the
  // full text, counting any executable comment in front.
  v.valuesAt = static_cast<size_t>(lists.data() - text.data());
  return v;
}

// The statement without its executable comment; why it cannot be unwrapped in why.
std::string_view Unwrap(std::string_view text, const ServerVersion& server, std::string& why) {
  const bool mariadbOnly = text.starts_with("/*M!");
  if (!mariadbOnly && !text.starts_with("/*!")) return text;
  text.remove_prefix(mariadbOnly ? 4 : 3);
  const size_t digits = Digits(text);
  const bool blankAfter = digits < text.size() &&
                          (text[digits] == ' ' || text[digits] == '\r' || text[digits] == '\n' || text[digits] == '\t');
  // A version of another length, or run into the code, could be read otherwise by the server.
  if (digits != 0 && !((digits == 5 || (mariadbOnly && digits == 6)) && blankAfter)) {
    why = "has an executable comment whose version is not five digits and a blank";
    return {};
  }
  const unsigned version = digits == 0 ? 0 : static_cast<unsigned>(std::stoul(std::string(text.substr(0, digits))));
  if (version > server.number || (mariadbOnly && !server.mariadb)) {
    why = "has an executable comment this server does not run";
    return {};
  }
  if (!text.ends_with("*/")) {
    why = "has code after its executable comment";
    return {};
  }
  text = text.substr(digits, text.size() - digits - 2);
  if (text.find("/*") != std::string_view::npos || text.find("*/") != std::string_view::npos) {
    why = "has comments inside its executable comment";
    return {};
  }
  return text;
}

}  // namespace

ServerVersion ServerVersion::Parse(std::string_view text) {
  ServerVersion v;
  v.mariadb = text.find("MariaDB") != std::string_view::npos;
  // Up to three dotted numbers from the start: "8.0.36" gives 80036 and "10.11.6-MariaDB-log"
  // gives 101106; reading stops at the first byte that breaks the pattern.
  unsigned parts[3] = {0, 0, 0};
  for (unsigned& part : parts) {
    const size_t n = Digits(text);
    if (n == 0) break;
    part = static_cast<unsigned>(std::stoul(std::string(text.substr(0, n))));
    text.remove_prefix(n);
    if (text.empty() || text[0] != '.') break;
    text.remove_prefix(1);
  }
  v.number = parts[0] * 10000 + parts[1] * 100 + parts[2];
  return v;
}

StatementVerdict ClassifyStatement(const Statement& statement, const TableScriptRules& rules, bool backslashes) {
  // The reader flags ordinary comments inside a statement's code; executable comments are code and
  // are not flagged.
  if (statement.hasComment) return Refuse("holds a comment inside the statement");
  std::string why;
  const std::string_view code = Unwrap(WithoutTerminator(statement.text), rules.server, why);
  if (!why.empty()) return Refuse(why);
  SqlWords words(code);

  if (words.Keyword("INSERT")) {
    // Optional words: Keyword moves nothing when the word is absent.
    words.Keyword("DELAYED");
    words.Keyword("IGNORE");
    if (!words.Keyword("INTO")) return Refuse("is an INSERT of another form");
    // The full text is passed so that valuesAt counts from its start.
    return ClassifyRows(words, statement.text, rules, backslashes);
  }
  if (words.Keyword("REPLACE")) {
    words.Keyword("DELAYED");
    if (!words.Keyword("INTO")) return Refuse("is a REPLACE of another form");
    return ClassifyRows(words, statement.text, rules, backslashes);
  }
  if (words.Keyword("SET")) {
    std::optional<std::vector<SessionAssignment>> settings = ParseSessionSet(words, rules.charset);
    if (!settings) return Refuse("sets something other than the dump's session settings");
    StatementVerdict v = Is(StatementKind::Session);
    v.settings = std::move(*settings);
    return v;
  }
  // The transaction words must be the whole statement.
  if ((words.Keyword("BEGIN") || words.Keyword("COMMIT") || (words.Keyword("START") && words.Keyword("TRANSACTION"))) &&
      words.AtEnd())
    return Is(StatementKind::Transaction);

  // The statements that name the table once and end with fixed words.
  struct Form {
    std::vector<std::string_view> before, after;
    StatementKind kind;
  };
  static const Form kForms[] = {
      {{"LOCK", "TABLES"}, {"WRITE"}, StatementKind::Lock},
      {{"LOCK", "TABLE"}, {"WRITE"}, StatementKind::Lock},
      {{"ALTER", "TABLE"}, {"DISABLE", "KEYS"}, StatementKind::Keys},
      {{"ALTER", "TABLE"}, {"ENABLE", "KEYS"}, StatementKind::Keys},
      {{"TRUNCATE", "TABLE"}, {}, StatementKind::Empties},
      {{"TRUNCATE"}, {}, StatementKind::Empties},
      {{"DELETE", "FROM"}, {}, StatementKind::Empties},
  };
  for (const Form& form : kForms) {
    // A fresh reader for each form, so words taken by an earlier try, such as "START" above, do
    // not matter.
    SqlWords w(code);
    bool matches = true;
    for (std::string_view k : form.before) matches = matches && w.Keyword(k);
    if (!matches) continue;
    std::string whyName = CheckName(w, rules);
    // Once a form's leading words match, a wrong name refuses at once rather than trying later
    // forms.
    if (!whyName.empty()) return Refuse(whyName);
    for (std::string_view k : form.after) matches = matches && w.Keyword(k);
    // Trailing words that differ fall through: "ALTER TABLE t ENABLE KEYS" fails the DISABLE form
    // and matches the next one.
    if (matches && w.AtEnd()) return Is(form.kind);
  }
  SqlWords w(code);
  // UNLOCK names no table, so it is checked apart from the forms.
  if ((w.Keyword("UNLOCK") && (w.Keyword("TABLES") || w.Keyword("TABLE"))) && w.AtEnd()) return Is(StatementKind::Lock);
  return Refuse("is not a statement the dump writes for a table");
}

// Matched without regard to ASCII case against five character set names.
std::string UnsafeCharset(std::string_view charset) {
  for (std::string_view name : {"big5", "cp932", "gbk", "gb18030", "sjis"})
    if (platform::SameTextAscii(charset, name))
      return "its character set " + std::string(charset) +
             " lets a character hold a quote or backslash byte, so its statements cannot be told apart safely";
  return {};
}

bool SetsSqlMode(std::string_view statement) {
  std::string ignored;
  // Version 999999 on MariaDB unwraps every executable comment, whatever version it names; a
  // comment Unwrap refuses leaves empty code, so the answer is false.
  const std::string_view code = Unwrap(WithoutTerminator(statement), ServerVersion{999999, true}, ignored);
  SqlWords words(code);
  if (!words.Keyword("SET")) return false;
  // Any mention of SQL_MODE after SET counts, so "SET @OLD_SQL_MODE=@@SQL_MODE" gives true as
  // well.
  return platform::UpperCaseAscii(std::string(code)).find("SQL_MODE") != std::string::npos;
}

}  // namespace restore
