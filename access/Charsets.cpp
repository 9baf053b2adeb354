/*
 * Looks up character sets in a table of the server's collation numbers, either by set name or by
 * collation number. Whichever entry matches, InfoOf reports that set's default collation, so every
 * collation of one set yields the same CharsetInfo.
 */
#include "access/Charsets.h"

#include "platform/AsciiText.h"

namespace db {
namespace {

struct Collation {
  uint16_t number;
  std::string_view charset;
  unsigned maxBytesPerChar;
  bool isDefault;
};

// The server's collation numbers (SHOW COLLATION) for the character sets we may meet.
constexpr Collation kCollations[] = {
    {8, "latin1", 1, true},     {5, "latin1", 1, false},    {15, "latin1", 1, false},   {31, "latin1", 1, false},
    {47, "latin1", 1, false},   {48, "latin1", 1, false},   {49, "latin1", 1, false},   {94, "latin1", 1, false},
    {11, "ascii", 1, true},     {65, "ascii", 1, false},    {33, "utf8mb3", 3, true},   {83, "utf8mb3", 3, false},
    {192, "utf8mb3", 3, false}, {223, "utf8mb3", 3, false}, {45, "utf8mb4", 4, true},   {46, "utf8mb4", 4, false},
    {224, "utf8mb4", 4, false}, {246, "utf8mb4", 4, false}, {255, "utf8mb4", 4, false}, {63, "binary", 1, true},
    {26, "cp1250", 1, true},    {34, "cp1250", 1, false},   {44, "cp1250", 1, false},   {66, "cp1250", 1, false},
    {99, "cp1250", 1, false},   {51, "cp1251", 1, true},    {14, "cp1251", 1, false},   {52, "cp1251", 1, false},
    {57, "cp1256", 1, true},    {59, "cp1257", 1, true},    {9, "latin2", 1, true},     {30, "latin5", 1, true},
    {32, "armscii8", 1, true},  {4, "cp850", 1, true},      {80, "cp850", 1, false},    {40, "cp852", 1, true},
    {7, "koi8r", 1, true},      {22, "koi8u", 1, true},     {25, "greek", 1, true},     {16, "hebrew", 1, true},
    {18, "tis620", 1, true},    {19, "euckr", 2, true},     {28, "gbk", 2, true},       {24, "gb2312", 2, true},
    {1, "big5", 2, true},       {13, "sjis", 2, true},      {95, "cp932", 2, true},     {12, "ujis", 3, true},
    {35, "ucs2", 2, true},      {54, "utf16", 4, true},     {56, "utf16le", 4, true},   {60, "utf32", 4, true},
};

// Scans for the entry of the same set that is marked default. For example, collation 83 finds 33
// and reports utf8mb3, 33 and 3 bytes per character. If the set has no default, the given entry is
// returned as it is.
CharsetInfo InfoOf(const Collation& c) {
  for (const Collation& d : kCollations)
    if (d.isDefault && d.charset == c.charset) return {d.charset, d.number, d.maxBytesPerChar};
  return {c.charset, c.number, c.maxBytesPerChar};
}

}  // namespace

std::optional<CharsetInfo> FindCharset(std::string_view name) {
  // "utf8" has no entry of its own and is looked up as utf8mb3; names match without regard to
  // ASCII case.
  if (platform::SameTextAscii(name, "utf8")) name = "utf8mb3";
  // Only default entries are compared, so each set name matches a single entry; an unknown name
  // gives nullopt.
  for (const Collation& c : kCollations)
    if (c.isDefault && platform::SameTextAscii(c.charset, name)) return InfoOf(c);
  return std::nullopt;
}

std::optional<CharsetInfo> FindCharsetOfCollation(uint16_t collation) {
  // The first entry with that number wins; a number not in the table, such as 0, gives nullopt.
  for (const Collation& c : kCollations)
    if (c.number == collation) return InfoOf(c);
  return std::nullopt;
}

}  // namespace db
