#pragma once
// Number texts that read back as the same value where the server's own text would not.
#include <cstddef>
#include <string_view>

#include "dump/RowBuffer.h"

namespace dump {

// A DECIMAL literal holds 65 digits; a longer integer part overflows it.
constexpr size_t kDecimalLiteralDigits = 65;

// Appends the text of a FLOAT value: the server's text where it reads back as the same
// single-precision value, else the shortest text that does. exact is the value as DOUBLE text,
// which holds every float exactly.
void AppendFloatText(TRowBuffer& buffer, std::string_view serverText, std::string_view exact);

// Whether a number text without an exponent has more integer digits than a DECIMAL literal
// holds; such a text reads back as DOUBLE only with an exponent.
bool NeedsExponent(std::string_view text);

}  // namespace dump
