/*
 * Recognizes the dump's one-row INSERT lines by their exact text and splits each into a head and a
 * value list that point into the statement's own text. ParseInsertLine checks the head's words,
 * the name and any column list itself, and relies on the reader's count of parenthesized groups
 * and the position of the last one for the values. SplitInsertHead takes such a head apart again,
 * for plain INSERT INTO only. TableOfInsert reads the table of any INSERT or REPLACE more loosely,
 * allowing whitespace, any case and modifiers. IdentifierEnd serves all three.
 */
#include "replay/InsertLine.h"

#include <string>

#include "platform/AsciiText.h"

namespace restore {
namespace {

constexpr std::string_view kHeads[] = {"INSERT INTO ", "INSERT IGNORE INTO ", "REPLACE INTO "};
constexpr std::string_view kValues = " VALUES ";

bool IsBareNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The end of the identifier that starts at `at` (bare or between backticks), or npos. The name
// without quotes goes to name when given.
size_t IdentifierEnd(std::string_view text, size_t at, std::string* name = nullptr) {
  // A backticked name ends at a single backtick, and a doubled one stands for one backtick in the
  // name: "`a``b`" from 0 gives the name a`b and returns 6. An unclosed quote gives npos.
  if (at < text.size() && text[at] == '`') {
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '`') {
        if (name) *name += text[i];
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '`') {
        if (name) *name += '`';
        ++i;
        continue;
      }
      return i + 1;
    }
    return std::string_view::npos;
  }
  size_t i = at;
  while (i < text.size() && IsBareNameByte(text[i])) ++i;
  // An empty bare name (no name byte at `at`) is not a name.
  if (i == at) return std::string_view::npos;
  if (name) name->append(text.substr(at, i - at));
  return i;
}

}  // namespace

std::optional<InsertLine> ParseInsertLine(const Statement& s) {
  const std::string_view text = s.text;
  // A comment, more than two groups, or a last byte other than ';' means the line is not our
  // one-row form.
  if (s.hasComment || s.groups < 1 || s.groups > 2 || text.size() < 4 || text.back() != ';') return std::nullopt;
  size_t at = std::string_view::npos;
  // Neither head is a prefix of another, so at most one matches and no break is needed.
  for (std::string_view head : kHeads)
    if (text.substr(0, head.size()) == head) at = head.size();
  if (at == std::string_view::npos) return std::nullopt;
  at = IdentifierEnd(text, at);
  if (at == std::string_view::npos) return std::nullopt;
  // A column list is the first group and must follow the name at once; the value list is then
  // the second and last group. Without a column list it is the only group.
  const bool columns = at < text.size() && text[at] == '(';
  // With a column list there must be exactly two groups, and without one exactly one.
  if (columns != (s.groups == 2)) return std::nullopt;
  size_t valuesAt = at;
  if (columns) {
    // Names separated by ", ", as the dump writes them.
    size_t i = at + 1;
    for (;;) {
      i = IdentifierEnd(text, i);
      // The check on i >= size keeps text[i] within the text when the list runs to the end.
      if (i == std::string_view::npos || i >= text.size()) return std::nullopt;
      if (text[i] == ')') break;
      // Only ", " separates names; "," or " ," rejects the line.
      if (text.substr(i, 2) != ", ") return std::nullopt;
      i += 2;
    }
    valuesAt = i + 1;
  }
  if (text.substr(valuesAt, kValues.size()) != kValues) return std::nullopt;
  const size_t open = valuesAt + kValues.size();
  // The value list must be the reader's last group, open right after " VALUES " and close just
  // before the final ';', so trailing text or a second tuple fails.
  if (s.lastGroupOpen != open || s.lastGroupClose != text.size() - 2) return std::nullopt;
  // The head drops the trailing space of " VALUES ", and the tuple runs from '(' up to ';':
  // "INSERT INTO t VALUES (1,2);" gives "INSERT INTO t VALUES" and "(1,2)".
  return InsertLine{text.substr(0, valuesAt + kValues.size() - 1), text.substr(open, text.size() - 1 - open)};
}

std::optional<InsertHead> SplitInsertHead(std::string_view head) {
  constexpr std::string_view kPlain = "INSERT INTO ";
  const std::string_view values = kValues.substr(0, kValues.size() - 1);  // " VALUES"
  // IGNORE and REPLACE heads give none here.
  if (!head.starts_with(kPlain) || !head.ends_with(values)) return std::nullopt;
  InsertHead parts;
  const size_t nameEnd = IdentifierEnd(head, kPlain.size());
  if (nameEnd == std::string_view::npos) return std::nullopt;
  // The table keeps its backticks as written.
  parts.table = head.substr(kPlain.size(), nameEnd - kPlain.size());
  // A head without a column list returns empty columns and names.
  if (nameEnd >= head.size() || head[nameEnd] != '(') return parts;
  size_t i = nameEnd + 1;
  for (;;) {
    parts.names.emplace_back();
    i = IdentifierEnd(head, i, &parts.names.back());
    if (i == std::string_view::npos || i >= head.size()) return std::nullopt;
    if (head[i] == ')') break;
    if (head.substr(i, 2) != ", ") return std::nullopt;
    i += 2;
  }
  // The column text between the parentheses stays as written, e.g. "`a`, b", while names holds
  // them unquoted.
  parts.columns = head.substr(nameEnd + 1, i - nameEnd - 1);
  return parts;
}

std::string TableOfInsert(std::string_view statement) {
  size_t i = 0;
  auto word = [&](std::string_view w) {
    while (i < statement.size() &&
           (statement[i] == ' ' || statement[i] == '\t' || statement[i] == '\r' || statement[i] == '\n'))
      ++i;
    // Words match in any ASCII case and must end at a non-name byte, so "INSERTX" is not INSERT.
    if (!platform::SameTextAscii(statement.substr(i, w.size()), w)) return false;
    const size_t after = i + w.size();
    if (after < statement.size() && IsBareNameByte(statement[after])) return false;
    i = after;
    return true;
  };
  if (!word("INSERT") && !word("REPLACE")) return {};
  // Modifiers may come in any order and number.
  while (word("IGNORE") || word("DELAYED") || word("LOW_PRIORITY") || word("HIGH_PRIORITY")) {}
  // INTO is optional, so its result is ignored.
  word("INTO");
  while (i < statement.size() && (statement[i] == ' ' || statement[i] == '\t')) ++i;
  std::string name;
  if (IdentifierEnd(statement, i, &name) == std::string_view::npos) return {};
  return name;
}

}  // namespace restore
