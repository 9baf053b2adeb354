/*
 * Converts between UTF-16 text and the bytes of a server character set. The constructor chooses
 * the path once, from the lower-cased name: the platform's UTF-8 conversion, the latin1 table, or
 * a system code page found in kConverters. Any other name leaves ASCII only. EncodeOrReplace
 * retries Encode one character at a time when the whole text fails.
 */
#include "access/CharsetCodec.h"

#include "access/Latin1.h"
#include "platform/AsciiText.h"
#include "platform/CodePages.h"
#include "platform/TextEncoding.h"

namespace db {
namespace {

struct Converter {
  std::string_view charset;  // the server's name
  platform::CodePage page;
};

// The server's single- and double-byte character sets the system converters know (latin1 has a
// table of its own, Latin1.h).
constexpr Converter kConverters[] = {
    {"ascii", {"US-ASCII", 20127}},
    {"latin2", {"ISO-8859-2", 28592}},
    {"latin5", {"ISO-8859-9", 28599}},
    {"latin7", {"ISO-8859-13", 28603}},
    {"greek", {"ISO-8859-7", 28597}},
    {"hebrew", {"ISO-8859-8", 28598}},
    {"cp1250", {"CP1250", 1250}},
    {"cp1251", {"CP1251", 1251}},
    {"cp1256", {"CP1256", 1256}},
    {"cp1257", {"CP1257", 1257}},
    {"cp850", {"CP850", 850}},
    {"cp852", {"CP852", 852}},
    {"cp866", {"CP866", 866}},
    {"koi8r", {"KOI8-R", 20866}},
    {"koi8u", {"KOI8-U", 21866}},
    {"tis620", {"TIS-620", 874}},
    {"macroman", {"MACINTOSH", 10000}},
    {"macce", {"MAC-CENTRALEUROPE", 10029}},
    {"big5", {"BIG5", 950}},
    {"gbk", {"GBK", 936}},
    {"gb2312", {"GB2312", 20936}},
    {"sjis", {"SHIFT_JIS", 932}},
    {"cp932", {"CP932", 932}},
    {"euckr", {"EUC-KR", 51949}},
    {"ujis", {"EUC-JP", 20932}},
    {"eucjpms", {"EUC-JP-MS", 20932}},
};

bool IsAscii(std::u16string_view text) {
  for (const char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// Copies each code unit into one byte, so callers pass it only text that IsAscii accepted.
std::string Narrow(std::u16string_view ascii) { return std::string(ascii.begin(), ascii.end()); }

}  // namespace

// The name is lowered before every comparison, so "UTF8MB4" and "utf8mb4" take the same path; a
// name with no entry in kConverters leaves page_ empty.
TCharsetCodec::TCharsetCodec(std::string_view charset) : charset_(platform::LowerCaseAscii(std::string(charset))) {
  utf8_ = charset_ == "utf8" || charset_ == "utf8mb3" || charset_ == "utf8mb4";
  latin1_ = charset_ == "latin1";
  for (const Converter& c : kConverters)
    if (c.charset == charset_) {
      page_ = c.page;
    }
}

std::optional<std::string> TCharsetCodec::Encode(std::u16string_view text) const {
  if (utf8_) return platform::Utf16ToUtf8(text);
  // Pure ASCII text is copied before latin1 or the code page is consulted, so it encodes even for
  // a set without a converter.
  if (IsAscii(text)) return Narrow(text);
  if (latin1_) return EncodeLatin1(text);
  if (!page_) return std::nullopt;
  return platform::EncodeCodePage(*page_, text);
}

std::string TCharsetCodec::EncodeOrReplace(std::u16string_view text) const {
  if (std::optional<std::string> whole = Encode(text)) return *std::move(whole);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate takes the next unit with it, so a character outside the BMP is encoded or
    // replaced as one unit and gives one '?', not two.
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00;
    const std::u16string_view one = text.substr(i, pair ? 2 : 1);
    const std::optional<std::string> bytes = Encode(one);
    // For example, "a€" under armscii8, which has no converter: the whole text fails, 'a' gives
    // "a" and '€' gives "?", so the result is "a?".
    out += bytes ? *bytes : "?";
    i += pair ? 1 : 0;
  }
  return out;
}

std::u16string TCharsetCodec::Decode(std::string_view bytes) const {
  if (utf8_) return platform::Utf8ToUtf16(bytes);
  if (latin1_) return DecodeLatin1(bytes);
  bool ascii = true;
  for (const char b : bytes) ascii = ascii && static_cast<unsigned char>(b) < 0x80;
  // With no converter, each byte from 0x80 up becomes its own U+FFFD; the bytes 0x41 0xC3 0xA9
  // give "A" followed by two U+FFFD.
  if (ascii || !page_) {
    std::u16string out;
    for (const char b : bytes) out += static_cast<unsigned char>(b) < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
    return out;
  }
  return platform::DecodeCodePage(*page_, bytes);
}

}  // namespace db
