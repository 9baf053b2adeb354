/*
 * Converts between UTF-16 and named code pages through iconv, using UTF-8 as the go-between
 * because iconv works on bytes. Convert opens and closes one descriptor per call and lets its
 * caller decide what a refused byte becomes. The system ANSI page on Linux is taken as UTF-8, so
 * the ANSI calls pass text through or reuse TextEncoding.
 */
#include "platform/CodePages.h"

#include <iconv.h>

#include <cerrno>

#include "platform/TextEncoding.h"

namespace platform {
namespace {

// One iconv conversion of a whole text; onInvalid(in, left, out) decides about a byte the
// converter refuses: returns false to give up.
template <typename OnInvalid>
bool Convert(const char* to, const char* from, std::string_view input, std::string& output, OnInvalid onInvalid) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The buffer holds four output bytes per input byte plus 16 for a closing shift sequence: 10
  // input bytes get 56.
  output.assign(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  bool ok = true;
  while (inLeft > 0) {
    // Any return other than -1 means all of the input was converted.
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
  // The flush call, with no input, writes any sequence that returns the output to its initial
  // state. It runs before the output is cut to its used length.
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  iconv_close(cd);
  output.resize(static_cast<size_t>(out - output.data()));
  return ok;
}

}  // namespace

std::optional<std::string> EncodeCodePage(const CodePage& page, std::u16string_view text) {
  std::string out;
  // Encoding gives up on the first character the page lacks, so the caller gets nullopt rather
  // than a partial text.
  if (!Convert(page.name, "UTF-8", Utf16ToUtf8(text), out, [](char*&, size_t&, char*&, size_t&) { return false; }))
    return std::nullopt;
  return out;
}

std::u16string DecodeCodePage(const CodePage& page, std::string_view bytes) {
  std::string utf8;
  Convert("UTF-8", page.name, bytes, utf8, [](char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
    // Each refused byte becomes U+FFFD, three UTF-8 bytes, and is skipped, so decoding goes on
    // past it. The three bytes need room left in the buffer.
    if (outLeft < 3) return false;
    for (const char b : {'\xEF', '\xBF', '\xBD'}) *out++ = b;  // U+FFFD
    outLeft -= 3;
    ++in;
    --inLeft;
    return true;
  });
  return Utf8ToUtf16(utf8);
}

std::u16string AnsiToUtf16(std::string_view text) { return Utf8ToUtf16(text); }
std::string Utf16ToAnsi(std::u16string_view text) { return Utf16ToUtf8(text); }
std::string AnsiToUtf8(std::string_view text) { return std::string(text); }
std::string Utf8ToAnsi(std::string_view text) { return std::string(text); }
bool SystemAnsiIsUtf8() { return true; }

}  // namespace platform
