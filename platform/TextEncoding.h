#pragma once

// The conversions between Unicode forms, the same on every system, so the rules for invalid input
// are the same everywhere. The system's own code pages are in CodePages.h.

#include <string>
#include <string_view>

namespace platform {

// Invalid input (bad lead byte, truncated sequence, overlong form, UTF-8-encoded surrogate, value
// above U+10FFFF) becomes U+FFFD, as the Windows converter does: one for the start of a valid
// sequence cut short, and one for each other byte that cannot start one. Characters above U+FFFF
// become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);

// Unpaired surrogates become U+FFFD (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view text);

// Two bytes per code unit, low byte first.
void AppendUtf16LE(std::string& out, std::u16string_view text);

}  // namespace platform
