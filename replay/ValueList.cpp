/*
 * Checks that the text after VALUES holds nothing but parenthesized tuples of literals, in one
 * forward pass of a Scanner over the bytes. A byte-class table built at compile time makes each
 * byte test one lookup and a mask. Run walks comma-separated tuples, Tuple walks comma-separated
 * literals, and Literal picks a parser by the first byte. Every parser moves the one shared cursor
 * p_ and returns false at the first byte it cannot take, so the cursor's offset becomes stop, and
 * tuples counts only the tuples closed before it.
 */
#include "replay/ValueList.h"

#include <array>

namespace restore {
namespace {

// Bit flags that combine: '7' carries kDigit|kHexDigit|kWordByte, which is 14.
enum : uint8_t { kBlank = 1, kDigit = 2, kHexDigit = 4, kWordByte = 8, kStringStop = 16 };

// A byte that may continue an identifier: after a literal it would make the server read a name.
constexpr std::array<uint8_t, 256> ByteClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : std::string_view(" \t\r\n")) t[c] |= kBlank;
  for (int c = 0; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (digit) t[c] |= kDigit;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) t[c] |= kHexDigit;
    // Bytes from 0x80 up count as word bytes, so a UTF-8 letter right after a literal also makes
    // it fail.
    if (digit || letter || c == '_' || c == '$' || c >= 0x80) t[c] |= kWordByte;
  }
  // String() skips every byte up to one of these two: the quote may close the string or be
  // doubled, and the backslash may escape.
  t['\''] |= kStringStop;
  t['\\'] |= kStringStop;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = ByteClasses();

class Scanner {
 public:
  Scanner(std::string_view text, bool backslashes)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), backslashes_(backslashes) {}

  ValueListScan Run() {
    ValueListScan result;
    Blanks();
    for (;;) {
      // A failed tuple leaves the cursor where it failed and is not counted. For "(1),(x)", tuples
      // is 1 and stop is 5, the offset of the x.
      if (!Tuple()) return Stop(result);
      ++result.tuples;
      Blanks();
      // Without a comma the list ends. Only a ';' and blanks may follow; anything else leaves stop
      // below the text's size. Empty text gives tuples 0 and stop 0.
      if (!Take(',')) break;
      Blanks();
    }
    if (Take(';')) Blanks();
    return Stop(result);
  }

 private:
  bool Is(uint8_t cls) const { return p_ < end_ && (kClass[static_cast<unsigned char>(*p_)] & cls); }
  void Blanks() {
    while (Is(kBlank)) ++p_;
  }
  bool Take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  ValueListScan Stop(ValueListScan r) const {
    r.stop = static_cast<size_t>(p_ - begin_);
    return r;
  }

  bool Tuple() {
    if (!Take('(')) return false;
    for (;;) {
      Blanks();
      if (!Literal()) return false;
      Blanks();
      if (Take(')')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Literal() {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '\'':
        return String();
      case 'N':
      case 'n':
        return Keyword("NULL");
      case '_':
        return Introduced();
      case '0':
        // Only "0x" or "0X" starts a hexadecimal literal; "0" or "0.5" goes to Number.
        if (p_ + 1 < end_ && (p_[1] == 'x' || p_[1] == 'X')) return Hex();
        return Number();
      default:
        return Number();
    }
  }

  // A literal ends where a name could not go on.
  bool Ended() const { return !Is(kWordByte); }

  bool Keyword(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size()) return false;
    // Setting bit 0x20 folds ASCII case, so "null" matches. The cursor passes each compared byte,
    // so stop lands just after the first byte that differs.
    for (char w : word)
      if ((*p_++ | 0x20) != (w | 0x20)) return false;
    return Ended();
  }

  // '…' with doubled quotes, and backslash escapes in that mode.
  bool String() {
    ++p_;
    for (;;) {
      while (p_ < end_ && !(kClass[static_cast<unsigned char>(*p_)] & kStringStop)) ++p_;
      if (p_ >= end_) return false;
      if (*p_ == '\\') {
        // With escapes on, the backslash and the byte after it are skipped together, so \' does
        // not close the string. With escapes off, the backslash is an ordinary byte.
        p_ += backslashes_ ? 2 : 1;
        continue;
      }
      ++p_;
      // A quote right after the closing one is a doubled quote inside the string, as in 'it''s'.
      if (p_ < end_ && *p_ == '\'') {
        ++p_;
        continue;
      }
      return true;
    }
  }

  bool Hex() {
    p_ += 2;
    const char* digits = p_;
    while (Is(kHexDigit)) ++p_;
    // At least one hex digit is needed and no word byte may follow: "0x" and "0x1g" both fail.
    return p_ > digits && Ended();
  }

  // "_utf8mb4 0x…" or "_binary'…'": a character set name, then the literal it applies to.
  bool Introduced() {
    ++p_;
    while (Is(kWordByte)) ++p_;
    Blanks();
    if (p_ < end_ && *p_ == '\'') return String();
    if (p_ + 1 < end_ && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) return Hex();
    return false;
  }

  // [+-] digits [. digits] [e [+-] digits], at least one digit before the exponent.
  bool Number() {
    if (p_ < end_ && (*p_ == '-' || *p_ == '+')) ++p_;
    const char* start = p_;
    while (Is(kDigit)) ++p_;
    bool digits = p_ > start;
    if (Take('.')) {
      const char* fraction = p_;
      while (Is(kDigit)) ++p_;
      digits = digits || p_ > fraction;
    }
    if (!digits) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '-' || *p_ == '+')) ++p_;
      const char* exponent = p_;
      while (Is(kDigit)) ++p_;
      if (p_ == exponent) return false;
    }
    // "1.", ".5" and "-2e+3" pass. "1.2.3" fails at its second '.', "1e" fails for want of
    // exponent digits, and "-" fails for want of any digit.
    return Ended() && !(p_ < end_ && *p_ == '.');
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool backslashes_;
};

}  // namespace

ValueListScan ScanValueLists(std::string_view text, bool backslashes) { return Scanner(text, backslashes).Run(); }

}  // namespace restore
