#include "replay/LoadRows.h"

#include <array>
#include <cstdint>

namespace restore {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || u >= 0x80;
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a backslash and the byte after it stand for in a string literal, as the server reads
// them; -1: both bytes stay (\% and \_ keep their backslash).
constexpr std::array<int, 256> BackslashMeanings() {
  std::array<int, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c;
  t['0'] = 0;
  t['b'] = '\b';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  t['Z'] = 0x1A;
  t['%'] = -1;
  t['_'] = -1;
  return t;
}
constexpr std::array<int, 256> kBackslash = BackslashMeanings();

// A byte of a value in the file: the separators and the escape itself take a backslash.
void AppendFieldByte(std::string& out, char c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    default:
      out += c;
  }
}

// Bytes of a value in the file, in runs between the bytes that need escaping.
void AppendFieldBytes(std::string& out, const char* b, const char* e) {
  while (b < e) {
    const char* run = b;
    while (b < e && *b != '\\' && *b != '\t' && *b != '\n') ++b;
    out.append(run, b);
    if (b < e) AppendFieldByte(out, *b++);
  }
}

class RowWriter {
 public:
  RowWriter(std::string_view tuple, bool backslashes, std::string& out)
      : p_(tuple.data()), end_(tuple.data() + tuple.size()), backslashes_(backslashes), out_(out) {}

  bool Write(const std::vector<const LoadColumn*>& columns) {
    Blanks();
    if (!Take('(')) return false;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out_ += '\t';
      Blanks();
      if (!Value(*columns[i])) return false;
      Blanks();
      if (!Take(i + 1 < columns.size() ? ',' : ')')) return false;
    }
    Blanks();
    out_ += '\n';
    return p_ == end_;
  }

 private:
  void Blanks() {
    while (p_ < end_ && IsBlank(*p_)) ++p_;
  }
  bool Take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool Ended() const { return p_ >= end_ || !IsWordByte(*p_); }

  bool Value(const LoadColumn& column) {
    if (p_ >= end_) return false;
    const char c = *p_;
    if (c == '\'') return String();
    if (c == 'N' || c == 'n') return Null(column);
    if (c == '0' && p_ + 1 < end_ && (p_[1] == 'x' || p_[1] == 'X')) return column.kind == LoadKind::Binary && Hex();
    // An introducer ("_utf8mb4'…'") names another character set than the transport's.
    return Number(column.kind);
  }

  bool Null(const LoadColumn& column) {
    static constexpr std::string_view kNull = "NULL";
    if (static_cast<size_t>(end_ - p_) < kNull.size()) return false;
    for (char w : kNull)
      if ((*p_++ | 0x20) != (w | 0x20)) return false;
    // LOAD DATA puts a default (or the time) where a NOT NULL column gets NULL; the INSERT fails.
    if (!Ended() || !column.nullable) return false;
    out_ += "\\N";
    return true;
  }

  // '…' with doubled quotes, and backslash escapes in that mode: the bytes it stands for.
  bool String() {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '\'' && !(*p_ == '\\' && backslashes_)) ++p_;
      AppendFieldBytes(out_, run, p_);
      if (p_ >= end_) return false;
      if (*p_ == '\\') {
        if (p_ + 1 >= end_) return false;
        const int meaning = kBackslash[static_cast<unsigned char>(p_[1])];
        if (meaning < 0) {
          AppendFieldByte(out_, '\\');
          AppendFieldByte(out_, p_[1]);
        } else {
          AppendFieldByte(out_, static_cast<char>(meaning));
        }
        p_ += 2;
        continue;
      }
      ++p_;
      if (p_ < end_ && *p_ == '\'') {
        AppendFieldByte(out_, '\'');
        ++p_;
        continue;
      }
      return Ended();
    }
  }

  bool Hex() {
    p_ += 2;
    const char* digits = p_;
    while (p_ < end_ && HexValue(*p_) >= 0) ++p_;
    const size_t count = static_cast<size_t>(p_ - digits);
    if (count == 0 || !Ended()) return false;
    // An odd count has a leading zero digit implied.
    size_t i = 0;
    if (count % 2) AppendFieldByte(out_, static_cast<char>(HexValue(digits[i++])));
    for (; i < count; i += 2)
      AppendFieldByte(out_, static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
    return true;
  }

  // [+-] digits [. digits] [e [+-] digits], copied as it stands where the column reads the
  // text as the literal's value.
  bool Number(LoadKind kind) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (*p_ == '-' || *p_ == '+') ++p_;
    const char* integer = p_;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
    const size_t integerDigits = static_cast<size_t>(p_ - integer);
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      fraction = true;
      ++p_;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    bool nonZero = false;
    size_t digits = 0;
    for (const char* d = integer; d < p_; ++d)
      if (IsDigit(*d)) {
        ++digits;
        nonZero = nonZero || *d != '0';
      }
    if (digits == 0) return false;
    bool exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ < end_ && (*p_ == '-' || *p_ == '+')) ++p_;
      const char* e = p_;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      if (p_ == e) return false;
    }
    if (!Ended() || (p_ < end_ && *p_ == '.')) return false;
    if (negative && !nonZero) return false;
    bool fits = false;
    switch (kind) {
      case LoadKind::Integer:
        fits = !fraction && !exponent;
        break;
      case LoadKind::Decimal:
        fits = !exponent;
        break;
      case LoadKind::Float:
        fits = true;
        break;
      case LoadKind::Year:
        fits = start == integer && !fraction && !exponent && integerDigits == 4;
        break;
      default:
        fits = false;
    }
    if (fits) out_.append(start, p_);
    return fits;
  }

  const char* p_;
  const char* end_;
  bool backslashes_;
  std::string& out_;
};

}  // namespace

bool AppendLoadRow(std::string_view tuple, const std::vector<const LoadColumn*>& columns, bool backslashes,
                   std::string& out) {
  const size_t before = out.size();
  if (!columns.empty() && RowWriter(tuple, backslashes, out).Write(columns)) return true;
  out.resize(before);
  return false;
}

}  // namespace restore
