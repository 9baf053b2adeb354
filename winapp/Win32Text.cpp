/*
 * Converts between UTF-8 and Windows' UTF-16 through the platform helpers, copying element by
 * element because wchar_t is 16 bits on Windows.
 */
#include "winapp/Win32Text.h"

#include "platform/TextEncoding.h"

namespace winapp {

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Utf8(const std::wstring& wide) {
  return platform::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring WindowText(HWND window) {
  // Adds one for the terminator, then trims the string to the count GetWindowTextW actually
  // copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace winapp
