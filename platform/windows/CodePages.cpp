/*
 * Converts between UTF-16 and Windows code pages with the Win32 converters, calling each twice:
 * once to size the output, once to fill it. Encoding refuses any text the page cannot hold
 * exactly. Decoding first tries the whole input strictly; when that fails, it decodes character by
 * character and puts U+FFFD where bytes form no character. The Ansi helpers use the system code
 * page and go through UTF-16 to reach UTF-8.
 */
#include "platform/CodePages.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

#include "platform/TextEncoding.h"

namespace platform {
namespace {

// The Win32 converters take int lengths; splitting longer text could cut a character in two.
int Win32Length(std::size_t size) {
  // Throws rather than truncate, since a narrowed cast would hand the converter a wrong or
  // negative length.
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long to convert");
  return static_cast<int>(size);
}

// The bytes as text when every one belongs to a character; nullopt otherwise.
std::optional<std::u16string> DecodeStrictly(unsigned codePage, std::string_view bytes) {
  const int length = Win32Length(bytes.size());
  const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  // Zero means the bytes hold an invalid sequence under MB_ERR_INVALID_CHARS, or the call failed
  // otherwise; both are reported as nullopt.
  if (needed <= 0) return std::nullopt;
  std::u16string out(static_cast<size_t>(needed), u'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                      needed);
  return out;
}

}  // namespace

std::optional<std::string> EncodeCodePage(const CodePage& page, std::u16string_view text) {
  // Empty text returns early because the converters report 0 for empty input, which would read as
  // failure.
  if (text.empty()) return std::string();
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = Win32Length(text.size());
  BOOL lost = FALSE;
  const int needed = WideCharToMultiByte(page.number, WC_NO_BEST_FIT_CHARS, source, length, nullptr, 0, nullptr, &lost);
  // WC_NO_BEST_FIT_CHARS together with the lost flag turns any character the page cannot represent
  // into nullopt, instead of a lookalike or a default character.
  if (needed <= 0 || lost) return std::nullopt;
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(page.number, WC_NO_BEST_FIT_CHARS, source, length, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string DecodeCodePage(const CodePage& page, std::string_view bytes) {
  if (bytes.empty()) return {};
  if (std::optional<std::u16string> whole = DecodeStrictly(page.number, bytes)) return *std::move(whole);
  // Character by character: a lead byte with its trail byte, else one byte; what forms no
  // character becomes U+FFFD and the next byte is tried, as iconv's callers do on Linux.
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    // A lead byte in the last position has no trail byte, so it is tried alone and becomes U+FFFD
    // if invalid.
    const bool lead = IsDBCSLeadByteEx(page.number, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size();
    std::optional<std::u16string> one = lead ? DecodeStrictly(page.number, bytes.substr(i, 2)) : std::nullopt;
    if (one) {
      i += 2;
    } else {
      one = DecodeStrictly(page.number, bytes.substr(i, 1));
      ++i;
    }
    out += one ? *one : std::u16string(1, u'\uFFFD');
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int length = Win32Length(text.size());
  // Without MB_ERR_INVALID_CHARS the converter does not fail on invalid bytes, unlike
  // DecodeStrictly.
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::u16string result(static_cast<std::size_t>(needed), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(result.data()), needed);
  return result;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const auto source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = Win32Length(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, source, length, result.data(), needed, nullptr, nullptr);
  return result;
}

std::string AnsiToUtf8(std::string_view text) { return Utf16ToUtf8(AnsiToUtf16(text)); }
std::string Utf8ToAnsi(std::string_view text) { return Utf16ToAnsi(Utf8ToUtf16(text)); }
bool SystemAnsiIsUtf8() { return GetACP() == CP_UTF8; }

}  // namespace platform
