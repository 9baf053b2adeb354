#pragma once
// The one place where UTF-8 path text becomes a std::filesystem::path and back: Linux file names are
// bytes, so UTF-8 passes through; Windows wants UTF-16, and a narrow path there would be read in
// the ANSI code page.
#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path NativePath(const std::string& utf8);

// The other way: a path as UTF-8 text.
std::string Utf8Path(const std::filesystem::path& path);

}  // namespace platform
