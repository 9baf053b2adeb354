/*
 * Decides, once per table, how each catalogue column must be read so that its value replays
 * exactly. PlanTable walks the columns in order, leaves generated ones out, gives each of the
 * others a value form and a select expression, and appends any companion values after the table's
 * own columns. The helpers above it judge whether a character set survives the connection, which
 * bytes of a foreign value may pass raw, whether an ENUM has an empty member and how many integer
 * digits a DOUBLE(M,D) can print.
 */
#include "dump/ColumnPlan.h"

#include <algorithm>

#include "dump/MySQLInfo.h"
#include "dump/NumberText.h"

namespace dump {
namespace {

// Both spellings of the same set then compare equal in the checks below.
std::string_view Canonical(std::string_view charset) { return charset == "utf8" ? "utf8mb3" : charset; }

bool OneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// M - D of "double(M,D)", 0 without them.
int IntegerDigits(std::string_view columnType) {
  const size_t open = columnType.find('(');
  if (open == std::string_view::npos) return 0;
  // The digits go into m until the comma, then into d, and everything else is skipped:
  // "double(20,4)" gives 20 - 4 = 16.
  int m = 0, d = 0, *into = &m;
  for (size_t i = open + 1; i < columnType.size() && columnType[i] != ')'; ++i) {
    if (columnType[i] == ',')
      into = &d;
    else if (columnType[i] >= '0' && columnType[i] <= '9')
      *into = *into * 10 + (columnType[i] - '0');
  }
  return m - d;
}

std::bitset<256> PassingRaw(std::string_view column, std::string_view connection) {
  std::bitset<256> passes;
  // A utf8mb4 column through a utf8mb3 connection loses only four-byte characters, so every byte
  // passes except the lead bytes from 0xF0 up.
  if (column == "utf8mb4" && connection == "utf8mb3") {
    passes.set();
    for (int lead = 0xF0; lead <= 0xFF; ++lead) passes.reset(lead);  // four-byte characters
    return passes;
  }
  // These do not read ASCII bytes as ASCII.
  if (OneOf(column, {"swe7", "ucs2", "utf16", "utf16le", "utf32"})) return passes;
  // For the remaining sets only bytes below 0x80 pass raw.
  for (int ascii = 0; ascii < 0x80; ++ascii) passes.set(ascii);
  if (column == "sjis") passes.reset('\\');  // the server reads it as the yen sign
  return passes;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

bool CarriesLosslessly(std::string_view column, std::string_view connection) {
  column = Canonical(column);
  connection = Canonical(connection);
  // Binary and ASCII columns always come through; any pair not listed in the two checks below
  // counts as lossy.
  if (column == connection || column == "binary" || column == "ascii") return true;
  if (connection == "utf8mb4") return OneOf(column, {"latin1", "utf8mb3", "ucs2", "utf16", "utf16le", "utf32"});
  if (connection == "utf8mb3") return OneOf(column, {"latin1", "ucs2"});
  return false;
}

bool HasEmptyMember(std::string_view type) {
  size_t i = type.find('(');
  if (i == std::string_view::npos) return false;
  ++i;
  // Each pass reads one quoted member: start is its first character, and a doubled quote is part
  // of the member. In "enum('a','')" the second member closes at once, so i == start and the
  // answer is true.
  while (i < type.size() && type[i] == '\'') {
    const size_t start = ++i;
    while (i < type.size()) {
      if (type[i] != '\'') {
        ++i;
      } else if (i + 1 < type.size() && type[i + 1] == '\'') {
        i += 2;  // a quote inside the member
      } else {
        break;
      }
    }
    if (i == start) return true;
    // This lands on the next member's opening quote; after the last member it lands past ')',
    // which ends the loop.
    i += 2;  // the closing quote and the comma after it
  }
  return false;
}

bool IsPlainFloat(const TCatalogColumn& c) {
  return c.dataType == "float" && (c.columnType == "float" || c.columnType == "float unsigned");
}

TTablePlan PlanTable(const std::vector<TCatalogColumn>& columns, std::string_view connectionCharset, bool floatText) {
  TTablePlan plan;
  std::u16string list, companions;
  std::vector<TColumnPlan> plans;
  bool hiddenOrGenerated = false, special = false;
  int companionCount = 0;
  for (const TCatalogColumn& c : columns) {
    const bool generated = Contains(c.extra, "virtual generated") || Contains(c.extra, "stored generated") ||
                           Contains(c.extra, "persistent generated");
    hiddenOrGenerated = hiddenOrGenerated || generated || Contains(c.extra, "invisible");
    // A generated column is left out of the select list, but it still forces an explicit list.
    if (generated) continue;
    plan.hasTimestamp = plan.hasTimestamp || c.dataType == "timestamp";
    const std::u16string name = TMySQLInfo::QuoteIdentifier(c.name, false);
    std::u16string value = name;
    TColumnPlan p;
    // The branches are tried in order, so a FLOAT never reaches the character-set check and at
    // most one form is chosen.
    if (floatText && IsPlainFloat(c)) {
      p.form = TValueForm::FloatValue;
      value = FloatValueSelect(name) + u" AS " + name;
    } else if (c.dataType == "float") {
      p.form = TValueForm::Float;
      p.companion = companionCount++;
      // FLOAT(M,D) prints D decimals, which may tell nothing of a small value's scale.
      p.scaleInText = IsPlainFloat(c);
      companions += u", " + FloatCompanion(name, !p.scaleInText);
    } else if (c.dataType == "double" && IntegerDigits(c.columnType) > static_cast<int>(kDecimalLiteralDigits)) {
      p.form = TValueForm::LongNumber;
    } else if (!c.charset.empty() && !CarriesLosslessly(c.charset, connectionCharset)) {
      p.form = TValueForm::Foreign;
      p.charset = c.charset;
      p.passesRaw = PassingRaw(Canonical(c.charset), Canonical(connectionCharset));
      p.hexBlob = OneOf(c.dataType, {"char", "varchar"}) && c.collation.ends_with("_bin");
      // The value is read as raw bytes; the plan's charset and passesRaw decide later how they are
      // written.
      value = u"CAST(" + name + u" AS BINARY) AS " + name;
    }
    // This check is separate from the form chosen above, so an ENUM can be Foreign and also have
    // an index companion.
    if (c.dataType == "enum" && HasEmptyMember(c.columnType)) {
      p.enumIndex = companionCount++;
      companions += u", " + name + u"+0";
    }
    special = special || p.form != TValueForm::ServerText || p.enumIndex >= 0;
    if (!list.empty()) list += u", ";
    list += value;
    plans.push_back(std::move(p));
  }
  plan.columnCount = plans.size();
  // Nothing special and nothing hidden or generated: the plan keeps "*" and an empty column list.
  if (!special && !hiddenOrGenerated) return plan;
  plan.selectList = list + companions;
  plan.explicitList = true;
  if (special) {
    // Companions were numbered from 0 while the list was built. Adding the count of listed columns
    // puts them after those columns: with three columns and one Float companion numbered 0, its
    // position becomes 3.
    const int first = static_cast<int>(plans.size());
    for (TColumnPlan& p : plans) {
      if (p.companion >= 0) p.companion += first;
      if (p.enumIndex >= 0) p.enumIndex += first;
    }
    // Only hidden or generated columns: the list is explicit, but columns stays empty because
    // every column is ServerText.
    plan.columns = std::move(plans);
  }
  return plan;
}

}  // namespace dump
