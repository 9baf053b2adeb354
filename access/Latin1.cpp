/*
 * Converts between UTF-16 and latin1 bytes, using one table for the bytes 0x80 to 0x9F; every
 * other byte maps to the code point of its value.
 */
#include "access/Latin1.h"

namespace db {
namespace {

// The characters of the bytes 0x80 to 0x9F; the other bytes stand for the code of their value.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The table is searched first, so U+20AC gives 0x80. Code points from 0x80 to 0x9F that are not in
// the table, such as U+0080, have no byte, and neither do any other code points above 0xFF.
std::optional<char> ByteOf(char16_t c) {
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EncodeLatin1(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    const std::optional<char> byte = ByteOf(c);
    // One character without a byte makes the whole result nullopt.
    if (!byte) return std::nullopt;
    out += *byte;
  }
  return out;
}

std::u16string DecodeLatin1(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    out += byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return out;
}

}  // namespace db
