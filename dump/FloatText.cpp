#include "dump/FloatText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace dump {
namespace {

constexpr int kDigits = 6;
constexpr double kLeast = 1e5;       // the least six-digit number
constexpr double kBeyond = 1e6;      // the least seven-digit one
constexpr int kPositionalLow = -15;  // decimal exponents written without "e"
constexpr int kPositionalHigh = 14;

// 10^k for k from kLeastPower, each the double nearest to it (the compiler rounds literals
// correctly). A float's decimal exponent x is in [-45, 38] and the scaling takes 10^(5 - x).
constexpr int kLeastPower = -36;
constexpr double kPowers[] = {
    1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22,
    1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,
    1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,
    1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,
    1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,
    1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,  1e52,
};

// value = digits * 10^(exponent - 5), 10^5 <= digits < 10^6.
struct TSixDigits {
  uint32_t digits;
  int exponent;
};

// log2 of a positive float's magnitude, rounded down.
int BinaryExponent(float magnitude) {
  const auto bits = std::bit_cast<uint32_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 23);
  if (biased != 0) return biased - 127;
  return -149 + (31 - std::countl_zero(bits));  // subnormal
}

// Exact: a decimal rounding of the value itself, ties to even.
TSixDigits RoundExactly(double magnitude) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, kDigits - 1);
  // "d.ddddde+XX"
  TSixDigits d{static_cast<uint32_t>(text[0] - '0'), 0};
  for (int i = 2; i <= kDigits; ++i) d.digits = d.digits * 10 + static_cast<uint32_t>(text[i] - '0');
  const char* e = text + kDigits + 2;
  std::from_chars(e + (*e == '+' ? 1 : 0), result.ptr, d.exponent);
  return d;
}

// The value scaled to six integer digits in one multiplication: a float converts to a double
// exactly, and the power and the product are each within half a unit in the last place, so the
// scaled value is within 2.3e-10 of the true one below 1e6. Only where that could tip the
// rounding (a tie, or the edge of the six digits) the exact rounding decides.
TSixDigits RoundToSixDigits(float magnitude) {
  const double a = magnitude;
  // 2^e <= a < 2^(e+1) puts a in [10^x, 2 * 10^(x+1)) for x = floor(e * log10(2)), so the decimal
  // exponent is x or x + 1; 78913 / 2^18 is log10(2) a little high, which gives x or x - 1.
  int x = (BinaryExponent(magnitude) * 78913) >> 18;
  double y = a * kPowers[kDigits - 1 - x - kLeastPower];
  while (y >= kBeyond) y = a * kPowers[kDigits - 1 - ++x - kLeastPower];
  constexpr double kDoubt = 1e-9;
  const auto whole = static_cast<uint32_t>(y);
  const double fraction = y - whole;
  if (y - kLeast < kDoubt || kBeyond - y < kDoubt || std::fabs(fraction - 0.5) < kDoubt) return RoundExactly(a);
  TSixDigits d{whole + (fraction > 0.5 ? 1 : 0), x};
  if (d.digits == static_cast<uint32_t>(kBeyond)) d = {static_cast<uint32_t>(kLeast), x + 1};
  return d;
}

}  // namespace

TFloatText::TFloatText(float value) {
  char* w = text_;
  if (value == 0) {
    *w++ = '0';
    size_ = 1;
    return;
  }
  if (std::signbit(value)) *w++ = '-';
  const TSixDigits d = RoundToSixDigits(std::fabs(value));
  digits_ = d.digits;
  exponent_ = d.exponent;
  char digits[kDigits];
  int length = kDigits;
  for (uint32_t n = d.digits, i = kDigits; i-- > 0; n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  while (digits[length - 1] == '0') --length;

  const int x = d.exponent;
  if (x >= kPositionalLow && x <= kPositionalHigh) {
    if (x < 0) {
      *w++ = '0';
      *w++ = '.';
      for (int i = 0; i < -x - 1; ++i) *w++ = '0';
      for (int i = 0; i < length; ++i) *w++ = digits[i];
    } else {
      for (int i = 0; i <= x; ++i) *w++ = i < length ? digits[i] : '0';
      if (length > x + 1) {
        *w++ = '.';
        for (int i = x + 1; i < length; ++i) *w++ = digits[i];
      }
    }
  } else {
    *w++ = digits[0];
    if (length > 1) {
      *w++ = '.';
      for (int i = 1; i < length; ++i) *w++ = digits[i];
    }
    *w++ = 'e';
    w = std::to_chars(w, text_ + sizeof text_, x).ptr;
  }
  size_ = static_cast<size_t>(w - text_);
}

}  // namespace dump
