#include "dump/NumberText.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace dump {
namespace {

// The server reads a FLOAT literal as a double, refuses it beyond FLT_MAX and rounds it to float.
bool ReadsBackAs(std::string_view text, float value) {
  double d = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, d);
  if (ec != std::errc() || ptr != end || std::fabs(d) > FLT_MAX) return false;
  const auto read = static_cast<float>(d);
  return read == value && std::signbit(read) == std::signbit(value);
}

}  // namespace

void AppendFloatText(TRowBuffer& buffer, std::string_view serverText, std::string_view exact) {
  double d = 0;
  const auto [ptr, ec] = std::from_chars(exact.data(), exact.data() + exact.size(), d);
  const auto value = static_cast<float>(d);
  if (ec != std::errc() || ReadsBackAs(serverText, value)) {
    buffer.Append(serverText);
    return;
  }
  char shortest[32];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value);
  const std::string_view text(shortest, static_cast<size_t>(result.ptr - shortest));
  buffer.Append(ReadsBackAs(text, value) ? text : exact);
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
