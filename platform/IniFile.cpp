/*
 * Loads an INI text once, at construction, into a map of sections and keys, then answers every
 * lookup from that map. The constructor reads the whole file as bytes and hands them to Parse,
 * which fills sections_ under lower-cased names. Find lowers its arguments the same way, so
 * ReadString, ReadInteger and HoldsControlCharacters all share one case-insensitive path. Local
 * helpers trim blanks and tabs, strip one pair of matching quotes and parse integers strictly.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/AsciiText.h"
#include "platform/NativePath.h"

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The quotes come off only when the first and last characters are the same quote: 'a" stays as it
// is, and so does a lone quote character, whose size is 1.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// from_chars alone would accept a trailing tail ("12abc") and, for hexadecimal, a sign.
bool ParseInt(std::string_view text, int& value) {
  int base = 10;
  // Both prefixes reach from_chars without their marker: "$FF" and "0xff" become "FF" and "ff" in
  // base 16, and both give 255.
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.starts_with('$')) {
    text.remove_prefix(1);
    base = 16;
  }
  // A prefix with nothing after it, such as "0x", fails. Base 16 refuses a '-' here, while base 10
  // leaves the sign to from_chars.
  if (text.empty() || (base == 16 && text.front() == '-')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used, so "12abc" stops at 'a' and fails. A number outside int sets
  // result_out_of_range and also fails.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool HasControlCharacter(std::string_view text) {
  // The byte is compared as unsigned, so bytes of 0x80 and above, such as UTF-8 sequences, never
  // count as control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::ifstream file(NativePath(path_), std::ios::binary);
  // A file that cannot be opened leaves sections_ empty, so every lookup gives its default.
  if (!file) return;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Parse(text);
}

void TIniFile::Parse(std::string_view text) {
  // The UTF-8 byte order mark EF BB BF is skipped only at the very start of the text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  // Null until the first section, and while inside a repeated one: its lines are dropped.
  // Names are looked up by their lower-case form, so each line costs the same however many
  // came before it.
  Section* current = nullptr;
  while (!text.empty()) {
    const auto lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    // A last line without '\n' takes the rest of the text, which ends the loop.
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      line.remove_prefix(1);
      // A name without ']' takes the rest of the line: "[ Shop" gives "shop".
      const std::string_view name = Trim(line.substr(0, line.find(']')));
      const auto [section, added] = sections_.try_emplace(LowerCaseAscii(std::string(name)));
      // A repeated section gives added == false, so current becomes null and its keys are skipped
      // until the next new section.
      current = added ? &section->second : nullptr;
      continue;
    }

    const auto equals = line.find('=');
    // Lines without '=', and keys met while current is null, are dropped.
    if (equals == std::string_view::npos || current == nullptr) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    // try_emplace leaves the first value of a repeated key in place.
    current->try_emplace(LowerCaseAscii(std::string(key)), Unquote(Trim(line.substr(equals + 1))));
  }
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
  // Both names are lowered as in Parse, so a lookup of "SHOP", "Port" finds "[shop]" with "port=".
  const auto found = sections_.find(LowerCaseAscii(std::string(section)));
  if (found == sections_.end()) return nullptr;
  const auto value = found->second.find(LowerCaseAscii(std::string(key)));
  return value == found->second.end() ? nullptr : &value->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const std::string* value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

bool TIniFile::HasSection(std::string_view section) const {
  return sections_.count(LowerCaseAscii(std::string(section))) != 0;
}

bool TIniFile::HoldsControlCharacters(std::string_view section, std::string_view key) const {
  const std::string* value = Find(section, key);
  return value && HasControlCharacter(*value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string* value = Find(section, key);
  int result;
  // result is read only when ParseInt succeeded, so a bad or missing value gives defaultValue.
  return value && ParseInt(*value, result) ? result : defaultValue;
}

}  // namespace platform
