#pragma once
// The value lists of the INSERT lines our dump writes: "(v,v),(v,v)" where every v is a
// literal: NULL, a number, a quoted string, or a hexadecimal literal, after a character set
// introducer or not. Anything else in a value (a function, a subquery, a column, a variable)
// could read or change data outside the table, so it is not a value list of ours.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace restore {

struct ValueListScan {
  uint64_t tuples = 0;  // the rows, when the whole text is value lists
  size_t stop = 0;      // offset of the first byte that is not part of them; text.size() when all is
  bool Whole(std::string_view text) const { return stop == text.size(); }
};

// Scans text that follows the keyword VALUES through the statement's end (a ';' and blanks may
// close it). Quoted strings take backslash escapes when backslashes is set, as the server reads
// them in that SQL mode.
ValueListScan ScanValueLists(std::string_view text, bool backslashes);

}  // namespace restore
