#pragma once
// The system's own text for a Windows error code, in UTF-8, for the Windows seams.
#include <string>

namespace platform::windows {

// "The system cannot find the file specified." and so on; the number when there is no text.
std::string SystemErrorText(unsigned long code);

}  // namespace platform::windows
