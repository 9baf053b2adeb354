/*
 * Turns a Windows error code into the system's message text in UTF-8. FormatMessageW allocates the
 * buffer, trailing line breaks and spaces are trimmed, and "system error N" is returned when no
 * text is left.
 */
#include "platform/windows/SystemErrorText.h"

#include <windows.h>

#include "platform/TextEncoding.h"

namespace platform::windows {

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string wide(reinterpret_cast<const char16_t*>(text), n);
  LocalFree(text);
  // The system's texts end with a line break.
  while (!wide.empty() && (wide.back() == u'\n' || wide.back() == u'\r' || wide.back() == u' ')) wide.pop_back();
  if (wide.empty()) return "system error " + std::to_string(code);
  return Utf16ToUtf8(wide);
}

}  // namespace platform::windows
