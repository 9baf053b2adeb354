#include "tests/support/TestSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <stdexcept>

namespace testing_support {

std::string NewTempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  return pattern;
}

void UseTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

CommandResult RunCommand(const std::string& commandLine) {
  FILE* p = popen(commandLine.c_str(), "r");
  if (!p) throw std::runtime_error("popen " + commandLine + ": " + std::strerror(errno));
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

std::string WithEnvironment(const std::string& name, const std::string& value, const std::string& command) {
  return name + "='" + value + "' " + command;
}

std::string NullDevice() { return "/dev/null"; }

bool FilesHaveOtherUsersBits() { return true; }

struct HeldFile::State {
  int fd = -1;
};

HeldFile::HeldFile(const std::string& path) : state_(std::make_unique<State>()) {
  state_->fd = ::open(path.c_str(), O_RDWR);
  if (state_->fd < 0 || ::flock(state_->fd, LOCK_EX) != 0) throw std::runtime_error("cannot hold " + path);
}

HeldFile::~HeldFile() {
  if (state_->fd >= 0) ::close(state_->fd);
}

std::string FullDevice() { return "/dev/full"; }
std::string MissingFolderText() { return std::strerror(ENOENT); }
std::string FolderAsFileText() { return std::strerror(EISDIR); }
std::string SqlClient() { return "mariadb"; }

}  // namespace testing_support
