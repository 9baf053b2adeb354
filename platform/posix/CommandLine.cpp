/*
 * The POSIX side of command-line handling. Arguments are taken as UTF-8 already, terminal input
 * without echo uses termios, and SIGINT and SIGTERM both go to one stored callback.
 */
#include "platform/CommandLine.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // argv[0], the program's own name, is left out.
  return std::vector<std::string>(argv + 1, argv + argc);
}

void UseUtf8Console() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::optional<std::string> ReadLineWithoutEcho() {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios silent = old;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH throws away input not yet read, both when echo goes off and when it comes back on.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  return line;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

namespace {
void (*stopCallback)() = nullptr;
extern "C" void OnStopSignal(int) { stopCallback(); }
}  // namespace

void CallOnStopRequest(void (*onStop)()) {
  // The callback is stored before the handlers are installed, so a signal that comes right after
  // installation finds it set.
  stopCallback = onStop;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

}  // namespace platform
