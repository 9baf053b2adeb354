#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// Reader of a Windows-style INI file, following what the Windows profile reader does:
// - the file is read once, when the reader is built; a missing or unreadable file reads as empty,
//   so every lookup gives its default;
// - LF and CR LF line ends; a UTF-8 byte order mark at the start is skipped; other bytes pass
//   through unchanged (the file is in the ANSI code page, UTF-8 on Linux);
// - lines are trimmed of blanks and tabs; lines starting with ';' are comments; there are no
//   inline comments, so a ';' inside a value is kept;
// - "[name]" starts a section; the name is the text up to ']' (or the line end), trimmed;
// - "key=value" splits at the first '='; key and value are trimmed; a value enclosed in one pair
//   of matching double or single quotes loses them; lines without '=' and keys before the first
//   section are ignored;
// - section and key names compare without regard to ASCII case;
// - when a section or a key appears twice, the first one wins: a repeated section is ignored
//   entirely, its keys included;
// - an absent key gives the default; a key with an empty value gives the empty text;
// - values keep every byte as it is, zero bytes and other control characters included (see
//   HoldsControlCharacters);
// - reading takes time in proportion to the file's size, however many keys and sections it has.
class TIniFile {
 public:
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;

  // Decimal with an optional leading '-', or hexadecimal after "0x", "0X" or "$". Any other
  // text, the empty text and numbers outside int (hexadecimal included: above 0x7FFFFFFF)
  // give the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

  // Whether the key's value holds a control character (HasControlCharacter): a value such as
  // "loja\0x" that ReadString gives whole, but that no setting should take. False when the
  // key is absent.
  bool HoldsControlCharacters(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

 private:
  // Keys and section names in lower case.
  using Section = std::unordered_map<std::string, std::string>;

  const std::string* Find(std::string_view section, std::string_view key) const;
  void Parse(std::string_view text);

  std::string path_;
  std::unordered_map<std::string, Section> sections_;
};

// A byte below 0x20 (zero bytes, tabs, line ends included) or 0x7F.
bool HasControlCharacter(std::string_view text);

}  // namespace platform
