#pragma once
// The text the server sends for the value of a plain FLOAT column, made on the client from the
// value itself: six significant digits, rounded to nearest with ties to even, trailing zeros
// dropped; positional for decimal exponents -15 to 14 ("0.000015", "16777200"), else one digit,
// the rest after a point and the exponent ("1.4013e-45", "1e15"); both zeros as "0".
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dump {

class TFloatText {
 public:
  explicit TFloatText(float value);
  std::string_view View() const { return {text_, size_}; }
  // The text's magnitude is Digits() * 10^(Exponent() - 5); 0 for a zero.
  uint32_t Digits() const { return digits_; }
  int Exponent() const { return exponent_; }

 private:
  uint32_t digits_ = 0;
  int exponent_ = 0;
  // The longest text, "-0.00000000000000123457", has 23 characters.
  char text_[24];
  size_t size_ = 0;
};

}  // namespace dump
