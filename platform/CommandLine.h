#pragma once
// The command line and the console, as a command-line tool meets them.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program's arguments as UTF-8, without the program's name: argv as it is on Linux; on
// Windows read again from the wide command line, since argv there holds the ANSI code page's
// approximation of each argument.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the console show the program's UTF-8 output as text (Windows' console code page);
// nothing to do on Linux.
void UseUtf8Console();

// Whether the stream is a console (a terminal) rather than a file or a pipe.
bool IsTerminal(std::FILE* stream);

// One line typed on the console without showing it, as UTF-8 without the line end; nullopt when
// standard input is no console.
std::optional<std::string> ReadLineWithoutEcho();

// This process's id.
unsigned long ProcessId();

// Calls onStop (which must only set a flag) when the user or the system asks the program to stop:
// Ctrl-C and SIGTERM on Linux; Ctrl-C, Ctrl-Break and the console window's closing on Windows.
void CallOnStopRequest(void (*onStop)());

}  // namespace platform
