/*
 * Percent-encodes a string byte by byte, copying unreserved ASCII characters (and '/' when
 * keepSlash is set) and writing every other byte as '%' with two upper-case hex digits.
 */
#include "copies/UrlEncoding.h"

namespace copies {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string UrlEncoded(const std::string& text, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || (keepSlash && c == '/')) {
      out += ch;
    } else {
      out += '%';
      // High nibble first, then low: a space (0x20) becomes "%20" and byte 0xE9 becomes "%E9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace copies
