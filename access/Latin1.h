#pragma once
// The server's latin1: Windows-1252, with the five bytes that code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) standing for the C1 controls of the same numbers. Our own table, so
// that both systems read and write it alike (the system converters leave those five out, or not).
#include <optional>
#include <string>
#include <string_view>

namespace db {

// nullopt when a character has no code in latin1.
std::optional<std::string> EncodeLatin1(std::u16string_view text);
// Every byte is a character.
std::u16string DecodeLatin1(std::string_view bytes);

}  // namespace db
