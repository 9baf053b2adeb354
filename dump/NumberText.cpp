#include "dump/NumberText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "dump/DumpTypes.h"

namespace dump {
namespace {

// The companion's scale, stored beside the mantissa: s + kScaleBias in [0, kScaleBase).
constexpr int64_t kScaleBase = 512;
constexpr int kScaleBias = 256;

// FloatValueSelect's whole numbers: f * 2^kValueShift for |f| in [2^kLeastValueBits, 2^kBeyondValueBits),
// where a float's 24 bits are whole (its last bit is at least 2^-38) and below 2^63.
constexpr int kValueShift = 38;
constexpr int kLeastValueBits = 23 - kValueShift;
constexpr int kBeyondValueBits = 63 - kValueShift;
constexpr char kCompanionMark = 'x';

// The server reads a FLOAT literal as a double, refuses it beyond FLT_MAX and rounds it to float.
bool ReadsBackAs(std::string_view text, float value) {
  double d = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, d);
  if (ec != std::errc() || ptr != end || std::fabs(d) > FLT_MAX) return false;
  const auto read = static_cast<float>(d);
  return read == value && std::signbit(read) == std::signbit(value);
}

[[noreturn]] void BadCompanion(std::string_view text) {
  throw EDAError("The server sent \"" + std::string(text) + "\" where the exact value of a FLOAT was expected");
}

// The value as the server prints a DOUBLE: the shortest digits that read back, positional for
// decimal exponents -15 to 14, else d.ddde-N. Only four floats need it (+-FLT_MAX, whose
// shortest text reads beyond FLT_MAX, and +-7.03853069e-26, whose shortest text rounds to the
// next float through a double).
void AppendDoubleText(TRowBuffer& buffer, double value) {
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  const std::string_view text(scientific, static_cast<size_t>(result.ptr - scientific));
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const bool negative = text[0] == '-';
  std::string digits;
  for (const char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  std::string out = negative ? "-" : "";
  if (exponent < -15 || exponent > 14) {
    out.append(digits, 0, 1);
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("e").append(std::to_string(exponent));
  } else if (exponent < 0) {
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else {
    const auto whole = static_cast<size_t>(exponent) + 1;
    out.append(digits, 0, whole);
    if (digits.size() < whole) out.append(whole - digits.size(), '0');
    if (digits.size() > whole) out.append(".").append(digits, whole);
  }
  buffer.Append(out);
}

}  // namespace

std::u16string FloatCompanion(std::u16string_view quotedName, bool withScale) {
  const std::u16string name(quotedName);
  // The binary exponent; FLOOR(LOG2()) may come out one too high just below a power of two,
  // which leaves the mantissa a bit shorter and still whole. 24 bits of a float's mantissa
  // and at most two more stay whole through the DOUBLE arithmetic.
  const std::u16string exponent = u"CAST(FLOOR(LOG2(ABS(" + name + u"))) AS SIGNED)";
  const std::u16string mantissa = u"CAST(" + name + u" * POW(2, 24 - " + exponent + u") AS SIGNED)";
  // m * kScaleBase + kScaleBias + s, where s = 24 - exponent.
  const std::string scaled = " * " + std::to_string(kScaleBase) + " + " + std::to_string(kScaleBias + 24) + " - ";
  return u"IF(" + name + u" = 0, 0, " + mantissa +
         (withScale ? std::u16string(scaled.begin(), scaled.end()) + exponent : u"") + u")";
}

namespace {

// A DOUBLE literal of the server (a number with an exponent), which compares with a DOUBLE as one;
// the shortest digits of a power of two read back exactly.
std::u16string DoubleLiteral(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  return std::u16string(text, result.ptr);
}

}  // namespace

std::u16string FloatValueSelect(std::u16string_view quotedName) {
  const std::u16string name(quotedName);
  // The greatest float below 2^kBeyondValueBits, one unit of its last place below it.
  const double greatest = std::ldexp(1.0, kBeyondValueBits) - std::ldexp(1.0, kBeyondValueBits - 24);
  return u"IF(ABS(" + name + u") BETWEEN " + DoubleLiteral(std::ldexp(1.0, kLeastValueBits)) + u" AND " +
         DoubleLiteral(greatest) + u", CAST(" + name + u" * " + DoubleLiteral(std::ldexp(1.0, kValueShift)) +
         u" AS SIGNED), CONCAT(_binary'" + std::u16string(1, kCompanionMark) + u"', " + FloatCompanion(name, true) +
         u"))";
}

namespace {

// A loop of its own rather than std::from_chars, which costs twice as much; every FLOAT of a
// table comes through here. At most 19 digits, which a uint64_t holds.
int64_t WholeNumber(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 19) BadCompanion(text);
  uint64_t k = 0;
  for (const char c : digits) {
    const auto digit = static_cast<unsigned>(c - '0');
    if (digit > 9) BadCompanion(text);
    k = k * 10 + digit;
  }
  constexpr uint64_t kMostPositive = INT64_MAX;
  if (k > kMostPositive + (negative ? 1 : 0)) BadCompanion(text);
  return negative ? static_cast<int64_t>(0 - k) : static_cast<int64_t>(k);
}

// m * 2^-scale, which must be a float.
float Scaled(int64_t m, int64_t scale, std::string_view text) {
  const double value = std::ldexp(static_cast<double>(m), static_cast<int>(-scale));
  const auto f = static_cast<float>(value);
  if (static_cast<double>(f) != value) BadCompanion(text);
  return f;
}

}  // namespace

float FloatFromCompanion(std::string_view text) {
  const int64_t k = WholeNumber(text);
  const int64_t m = k >= 0 ? k / kScaleBase : -((kScaleBase - 1 - k) / kScaleBase);
  const int64_t scale = k - m * kScaleBase - kScaleBias;
  if (m == 0) {
    if (k != 0) BadCompanion(text);
    return 0.0f;
  }
  return Scaled(m, scale, text);
}

float FloatFromValueSelect(std::string_view text) {
  if (!text.empty() && text[0] == kCompanionMark) return FloatFromCompanion(text.substr(1));
  const int64_t k = WholeNumber(text);
  const uint64_t magnitude = k < 0 ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
  constexpr uint64_t kLeast = uint64_t{1} << (kLeastValueBits + kValueShift);
  constexpr uint64_t kGreatest = (uint64_t{1} << 63) - (uint64_t{1} << (kBeyondValueBits + kValueShift - 24));
  if (magnitude < kLeast || magnitude > kGreatest) BadCompanion(text);
  // Scaling by a power of two is exact; a k with more bits than a float's does not come back.
  constexpr auto kUp = static_cast<double>(int64_t{1} << kValueShift), kDown = 1 / kUp;
  const auto f = static_cast<float>(static_cast<double>(k) * kDown);
  if (static_cast<int64_t>(static_cast<double>(f) * kUp) != k) BadCompanion(text);
  return f;
}

float FloatFromMantissa(std::string_view text, std::string_view serverText) {
  const int64_t m = WholeNumber(text);
  if (m == 0) return 0.0f;
  double shown = 0;
  const char* end = serverText.data() + serverText.size();
  const auto [ptr, ec] = std::from_chars(serverText.data(), end, shown);
  if (ec != std::errc() || ptr != end || shown == 0) BadCompanion(serverText);
  // Six digits put the text within 5e-6 of the value, far closer than the factor 2 between scales.
  const double scale = std::round(std::log2(static_cast<double>(m) / shown));
  const float f = Scaled(m, static_cast<int64_t>(scale), text);
  if (std::fabs(f - shown) > 1e-5 * std::fabs(shown)) BadCompanion(serverText);
  return f;
}

namespace {

// What the server's text fails to carry: the shortest text that reads back, else the value as the
// server prints a DOUBLE.
void AppendReadBackText(TRowBuffer& buffer, float value) {
  char shortest[32];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value);
  const std::string_view text(shortest, static_cast<size_t>(result.ptr - shortest));
  if (ReadsBackAs(text, value)) {
    buffer.Append(text);
    return;
  }
  AppendDoubleText(buffer, value);
}

// ReadsBackAs for the text's digits: the double nearest to digits * 10^p is one correctly rounded
// operation on two exact doubles where 10^|p| is exact (|p| <= 22).
bool ReadsBackAs(const TFloatText& text, float value) {
  constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int p = text.Exponent() - 5;
  if (text.Digits() == 0 || p < -22 || p > 22) return ReadsBackAs(text.View(), value);
  const auto digits = static_cast<double>(text.Digits());
  const double d = p >= 0 ? digits * kExactPowers[p] : digits / kExactPowers[-p];
  if (d > FLT_MAX) return false;
  return static_cast<float>(d) == std::fabs(value) && std::signbit(value) == (text.View()[0] == '-');
}

}  // namespace

void AppendFloatText(TRowBuffer& buffer, std::string_view serverText, float value) {
  if (ReadsBackAs(serverText, value))
    buffer.Append(serverText);
  else
    AppendReadBackText(buffer, value);
}

void AppendFloatText(TRowBuffer& buffer, const TFloatText& serverText, float value) {
  if (ReadsBackAs(serverText, value))
    buffer.Append(serverText.View());
  else
    AppendReadBackText(buffer, value);
}

bool NeedsExponent(std::string_view text) {
  size_t digits = 0;
  for (const char c : text) {
    if (c == 'e' || c == 'E' || c == '.') return c == '.' && digits > kDecimalLiteralDigits;
    if (c >= '0' && c <= '9') ++digits;
  }
  return digits > kDecimalLiteralDigits;
}

}  // namespace dump
