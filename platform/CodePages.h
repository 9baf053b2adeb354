#pragma once
// The system's converters for legacy character sets and for its own "ANSI" code page (the one
// Windows reports as the system's; Linux has none and uses UTF-8). iconv on Linux
// (posix/CodePages.cpp), the Win32 converters on Windows (windows/CodePages.cpp).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A legacy character set as each system's converter names it.
struct CodePage {
  const char* name;     // iconv's name
  unsigned number = 0;  // Windows' code page
};

// The text in the code page; nullopt when a character has no code there.
std::optional<std::string> EncodeCodePage(const CodePage& page, std::u16string_view text);
// The bytes as text; a byte that starts no character of the code page becomes U+FFFD.
std::u16string DecodeCodePage(const CodePage& page, std::string_view bytes);

// Characters the ANSI code page cannot hold become the converter's default character.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);
// Identity (bytes unchanged) where ANSI is UTF-8 by definition; through UTF-16 on Windows.
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
bool SystemAnsiIsUtf8();

}  // namespace platform
