#include "platform/PasswordFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

std::string ReadPasswordFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw std::runtime_error("password file " + path + ": " + std::strerror(errno));
#ifndef _WIN32
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw std::runtime_error("password file " + path +
                             " may be read by other users; allow only its owner: chmod 600 " + path);
#endif
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("password file " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw std::runtime_error("password file " + path + " is empty");
  return line;
}

std::string AskPassword(const std::string& prompt) {
#ifdef _WIN32
  (void)prompt;
  throw std::runtime_error("asking for the password is not available here: use --password-file");
#else
  if (!isatty(STDIN_FILENO)) throw std::runtime_error("cannot ask for the password: standard input is not a terminal");
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios silent = old;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fprintf(stderr, "\n");
  return line;
#endif
}

}  // namespace platform
