#pragma once
// Number texts that read back as the same value where the server's own text would not.
#include <cstddef>
#include <string>
#include <string_view>

#include "dump/FloatText.h"
#include "dump/RowBuffer.h"

namespace dump {

// A DECIMAL literal holds 65 digits; a longer integer part overflows it.
constexpr size_t kDecimalLiteralDigits = 65;

// The select expression of a FLOAT column's companion: its exact value as an integer the server
// computes without printing a double, which costs it a fraction of the shortest text of one.
// With the scale: m * 512 + 256 + s for the value m * 2^-s; without it, m alone, for columns
// whose server text has six significant digits to tell the scale. 0 for either zero.
std::u16string FloatCompanion(std::u16string_view quotedName, bool withScale);

// The value a companion with the scale holds; throws EDAError on a text no FloatCompanion makes.
float FloatFromCompanion(std::string_view companion);

// The value a companion without the scale holds, the scale read from the server's text of it;
// throws EDAError where the two do not make one float.
float FloatFromMantissa(std::string_view companion, std::string_view serverText);

// The select expression that reads a plain FLOAT column as its exact value instead of the server's
// text, which the client then makes itself (TFloatText). Where f * 2^38 is a whole number that
// fits in a BIGINT, |f| from 2^-15 up to 2^25, that number, which costs the server less than
// printing the float; elsewhere (zeros, the least and the greatest magnitudes) "x" and the
// FloatCompanion with the scale. A binary string, which no character set conversion touches.
std::u16string FloatValueSelect(std::u16string_view quotedName);

// The value FloatValueSelect read; throws EDAError on a text it does not make.
float FloatFromValueSelect(std::string_view text);

// Appends the text of a FLOAT value: the server's text where it reads back as the same
// single-precision value, else the shortest text that does, else the value as the server prints
// a DOUBLE.
void AppendFloatText(TRowBuffer& buffer, std::string_view serverText, float value);
// The same for the server's text made here, which is read back without parsing it.
void AppendFloatText(TRowBuffer& buffer, const TFloatText& serverText, float value);

// Whether a number text without an exponent has more integer digits than a DECIMAL literal
// holds; such a text reads back as DOUBLE only with an exponent.
bool NeedsExponent(std::string_view text);

}  // namespace dump
