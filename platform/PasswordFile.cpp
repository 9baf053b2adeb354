/*
 * Gets a password from the first line of an owner-only file, or from a prompt on the terminal with
 * echo off. Every refusal is thrown as std::runtime_error, with the path or the reason in its
 * message.
 */
#include "platform/PasswordFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/CommandLine.h"
#include "platform/FileCalls.h"

namespace platform {

std::string ReadPasswordFile(const std::string& path) {
  try {
    // Permissions are checked before the file is opened. A stat failure, such as a missing file,
    // arrives as FileError and is reworded with the path.
    if (files::OthersMayRead(path))
      throw std::runtime_error("password file " + path +
                               " may be read by other users; allow only its owner: chmod 600 " + path);
  } catch (const files::FileError& e) {
    throw std::runtime_error("password file " + path + ": " + e.what());
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(files::OpenForReading(path), std::fclose);
  if (!in) throw std::runtime_error("password file " + path + ": " + std::strerror(errno));
  std::string line;
  // Bytes are read up to the first '\n' or the end of the file; later lines are ignored.
  for (int c; (c = std::fgetc(in.get())) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  // The CR of a CR LF line end is dropped, so "secret\r\n" gives "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw std::runtime_error("password file " + path + " is empty");
  return line;
}

std::string AskPassword(const std::string& prompt) {
  if (!IsTerminal(stdin)) throw std::runtime_error("cannot ask for the password: standard input is not a terminal");
  // The prompt goes to stderr and is flushed before input is read, so stdout stays free.
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  const std::optional<std::string> line = ReadLineWithoutEcho();
  // This newline stands in for the Enter key, which was not shown while echo was off.
  std::fprintf(stderr, "\n");
  if (!line) throw std::runtime_error("cannot ask for the password: standard input is not a terminal");
  return *line;
}

}  // namespace platform
