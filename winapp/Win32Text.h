#pragma once
// UTF-8, the core's texts, to and from the UTF-16 of Windows' calls.
#include <windows.h>

#include <string>

namespace winapp {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::wstring WindowText(HWND window);

}  // namespace winapp
