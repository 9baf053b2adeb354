#include "access/CharsetCodec.h"

#include "platform/AsciiText.h"
#include "platform/TextEncoding.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace db {
namespace {

struct Converter {
  std::string_view charset;  // the server's name
  const char* name;          // the system converter's name
  unsigned codePage;         // Windows
};

// The server's single- and double-byte character sets the system converters know. The server's
// latin1 is Windows-1252.
constexpr Converter kConverters[] = {
    {"latin1", "CP1252", 1252},        {"ascii", "US-ASCII", 20127},     {"latin2", "ISO-8859-2", 28592},
    {"latin5", "ISO-8859-9", 28599},   {"latin7", "ISO-8859-13", 28603}, {"greek", "ISO-8859-7", 28597},
    {"hebrew", "ISO-8859-8", 28598},   {"cp1250", "CP1250", 1250},       {"cp1251", "CP1251", 1251},
    {"cp1256", "CP1256", 1256},        {"cp1257", "CP1257", 1257},       {"cp850", "CP850", 850},
    {"cp852", "CP852", 852},           {"cp866", "CP866", 866},          {"koi8r", "KOI8-R", 20866},
    {"koi8u", "KOI8-U", 21866},        {"tis620", "TIS-620", 874},       {"macroman", "MACINTOSH", 10000},
    {"macce", "MAC-CENTRALEUROPE", 10029}, {"big5", "BIG5", 950},      {"gbk", "GBK", 936},
    {"gb2312", "GB2312", 20936},       {"sjis", "SHIFT_JIS", 932},       {"cp932", "CP932", 932},
    {"euckr", "EUC-KR", 51949},        {"ujis", "EUC-JP", 20932},        {"eucjpms", "EUC-JP-MS", 20932},
};

bool IsAscii(std::u16string_view text) {
  for (const char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string Narrow(std::u16string_view ascii) { return std::string(ascii.begin(), ascii.end()); }

#ifdef _WIN32

std::optional<std::string> EncodeWith(unsigned codePage, std::u16string_view text) {
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  BOOL lost = FALSE;
  const int needed = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, source, length, nullptr, 0, nullptr, &lost);
  if (needed <= 0 || lost) return std::nullopt;
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, source, length, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string DecodeWith(unsigned codePage, std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()), needed);
  return out;
}

#else

// One iconv conversion of a whole text; onInvalid(in, left, out) decides about a byte the
// converter refuses: returns false to give up.
template <typename OnInvalid>
bool Convert(const char* to, const char* from, std::string_view input, std::string& output, OnInvalid onInvalid) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  output.assign(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {  // cannot happen with four bytes per input byte; refuse rather than loop
      ok = false;
      break;
    }
    if (!onInvalid(in, inLeft, out, outLeft)) {
      ok = false;
      break;
    }
  }
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  iconv_close(cd);
  output.resize(static_cast<size_t>(out - output.data()));
  return ok;
}

std::optional<std::string> EncodeWith(const char* name, std::u16string_view text) {
  std::string out;
  if (!Convert(name, "UTF-8", platform::Utf16ToUtf8(text), out,
               [](char*&, size_t&, char*&, size_t&) { return false; }))
    return std::nullopt;
  return out;
}

std::u16string DecodeWith(const char* name, std::string_view bytes) {
  std::string utf8;
  Convert("UTF-8", name, bytes, utf8, [](char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
    if (outLeft < 3) return false;
    for (const char b : {'\xEF', '\xBF', '\xBD'}) *out++ = b;  // U+FFFD
    outLeft -= 3;
    ++in;
    --inLeft;
    return true;
  });
  return platform::Utf8ToUtf16(utf8);
}

#endif

}  // namespace

TCharsetCodec::TCharsetCodec(std::string_view charset) : charset_(platform::LowerCaseAscii(std::string(charset))) {
  utf8_ = charset_ == "utf8" || charset_ == "utf8mb3" || charset_ == "utf8mb4";
  for (const Converter& c : kConverters)
    if (c.charset == charset_) {
      converterName_ = c.name;
      codePage_ = c.codePage;
    }
}

std::optional<std::string> TCharsetCodec::Encode(std::u16string_view text) const {
  if (utf8_) return platform::Utf16ToUtf8(text);
  if (IsAscii(text)) return Narrow(text);
  if (!converterName_) return std::nullopt;
#ifdef _WIN32
  return EncodeWith(codePage_, text);
#else
  return EncodeWith(converterName_, text);
#endif
}

std::string TCharsetCodec::EncodeOrReplace(std::u16string_view text) const {
  if (std::optional<std::string> whole = Encode(text)) return *std::move(whole);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00;
    const std::u16string_view one = text.substr(i, pair ? 2 : 1);
    const std::optional<std::string> bytes = Encode(one);
    out += bytes ? *bytes : "?";
    i += pair ? 1 : 0;
  }
  return out;
}

std::u16string TCharsetCodec::Decode(std::string_view bytes) const {
  if (utf8_) return platform::Utf8ToUtf16(bytes);
  bool ascii = true;
  for (const char b : bytes) ascii = ascii && static_cast<unsigned char>(b) < 0x80;
  if (ascii || !converterName_) {
    std::u16string out;
    for (const char b : bytes) out += static_cast<unsigned char>(b) < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
    return out;
  }
#ifdef _WIN32
  return DecodeWith(codePage_, bytes);
#else
  return DecodeWith(converterName_, bytes);
#endif
}

}  // namespace db
