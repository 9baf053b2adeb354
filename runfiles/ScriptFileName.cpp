/*
 * Turns a table name into a file name that Windows and Linux both accept. The name is converted to
 * UTF-16, and each code unit is either kept or written as '@' plus four hex digits; ".sql" is then
 * appended. The name counts as escaped when any unit was escaped, and also when the UTF-8 round
 * trip changed the text, which happens when invalid input became U+FFFD.
 */
#include "runfiles/ScriptFileName.h"

#include <array>
#include <cstdio>

#include "platform/TextEncoding.h"

namespace runfiles {

namespace {

bool MustEscape(char16_t c) {
  // Catches control characters and every surrogate, so a character beyond the BMP becomes two
  // escapes.
  if (c < 0x20) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  switch (c) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
    case u'@':
      return true;
    default:
      return false;
  }
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool IsDeviceNumber(char16_t c) {
  // Windows also reserves COM and LPT with a superscript 1, 2 or 3.
  return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Windows looks at the name up to its first dot, ignoring blanks before that dot.
bool IsReservedDeviceName(std::u16string_view name) {
  // npos keeps the whole name when there is no dot; "com1 .txt" is cut to "com1 " and then trimmed
  // to "com1".
  name = name.substr(0, name.find(u'.'));
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);

  std::u16string upper;
  for (char16_t c : name) upper += AsciiUpper(c);

  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL") return true;
  // Exactly four characters: "COM1" is reserved, while "COM10" and "COM" are not.
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) && IsDeviceNumber(upper[3]);
}

void AppendEscaped(std::u16string& out, char16_t c) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "@%04x", static_cast<unsigned>(c));
  // Copies the five characters, '@' and four digits; a UTF-16 unit never needs more than four hex
  // digits, so the buffer of eight is not cut short.
  out.append(digits, digits + 5);
}

}  // namespace

TableFileName ScriptFileName(std::string_view tableNameUtf8) {
  const std::u16string name = platform::Utf8ToUtf16(tableNameUtf8);
  bool escaped = platform::Utf16ToUtf8(name) != tableNameUtf8;

  const bool reserved = IsReservedDeviceName(name);
  std::u16string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool first = i == 0;
    const bool last = i + 1 == name.size();
    // A leading dot would hide the file on Linux.
    if (MustEscape(c) || (first && (reserved || c == u'.')) || (last && (c == u'.' || c == u' '))) {
      AppendEscaped(out, c);
      escaped = true;
    } else {
      out += c;
    }
  }
  return {platform::Utf16ToUtf8(out) + ".sql", escaped};
}

std::string StoredScriptName(std::string_view tableNameUtf8, bool compressed) {
  std::string name = ScriptFileName(tableNameUtf8).fileName;
  if (compressed) name += kCompressedSuffix;
  return name;
}

}  // namespace runfiles
