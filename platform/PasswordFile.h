#pragma once
// Passwords kept off the command line: read from a file of the user's own, or typed at a
// terminal without echo.
#include <string>

namespace platform {

// The first line of the file (without its line end). Refused, with a message saying how to fix
// it, when the file is missing, empty, or may be read by users other than its owner.
// Throws std::runtime_error.
std::string ReadPasswordFile(const std::string& path);

// Asks on the terminal with echo off; throws std::runtime_error when standard input is not a
// terminal.
std::string AskPassword(const std::string& prompt);

}  // namespace platform
