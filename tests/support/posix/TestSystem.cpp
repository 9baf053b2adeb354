/*
 * POSIX versions of the test system helpers: mkdtemp makes temporary folders, TZ with tzset sets
 * the time zone, and popen runs shell commands. A file is held with an exclusive flock. A
 * stoppable program is started by posix_spawn, with its output read through a pipe.
 * StoppableProgram owns its child until Wait reaps it; otherwise its destructor kills and reaps
 * it, so no child outlives the object.
 */
#include "tests/support/TestSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

std::string NewTempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place and creates the folder under a name no other process
  // holds.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  return pattern;
}

void UseTimeZone(const char* tz) {
  // tzset makes the C library reread TZ at once, so later local-time conversions use it.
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
  // pclose gives a wait status; a command ended by a signal yields -1.
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

std::string WithEnvironment(const std::string& name, const std::string& value, const std::string& command) {
  // Single quotes pass the value to the shell without expansion.
  return name + "='" + value + "' " + command;
}

std::string NullDevice() { return "/dev/null"; }

bool FilesHaveOtherUsersBits() { return true; }

struct HeldFile::State {
  int fd = -1;
};

HeldFile::HeldFile(const std::string& path) : state_(std::make_unique<State>()) {
  state_->fd = ::open(path.c_str(), O_RDWR);
  // flock takes an advisory exclusive lock, held until the descriptor closes; without LOCK_NB it
  // waits while another process holds one.
  if (state_->fd < 0 || ::flock(state_->fd, LOCK_EX) != 0) throw std::runtime_error("cannot hold " + path);
}

HeldFile::~HeldFile() {
  if (state_->fd >= 0) ::close(state_->fd);
}

struct StoppableProgram::State {
  pid_t pid = 0;
  FILE* output = nullptr;
};

std::string StoppableProgram::Unavailable() { return ""; }

// The program itself, not a shell, so that the signal reaches it by its own process id.
StoppableProgram::StoppableProgram(const std::vector<std::string>& args) : state_(std::make_unique<State>()) {
  // The copies give writable char pointers for argv, and they must stay alive until posix_spawn
  // returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error and standard output both go to the pipe's write end, so ReadLine sees them
  // interleaved in one stream; the child closes its copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int rc = posix_spawn(&state_->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that the read end reports end of file once the child and
  // its copies are gone.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  state_->output = fdopen(out[0], "r");
}

StoppableProgram::~StoppableProgram() {
  if (state_->output) std::fclose(state_->output);
  // Wait sets pid to 0, so a program already reaped is not killed again.
  if (state_->pid > 0) {
    kill(state_->pid, SIGKILL);
    waitpid(state_->pid, nullptr, 0);
  }
}

bool StoppableProgram::ReadLine(std::string& line) {
  line.clear();
  // Reads one byte at a time up to a newline; a last line without a newline is still returned, and
  // false comes only when nothing is left.
  for (int c; (c = std::fgetc(state_->output)) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

// SIGTERM lets the program handle the request itself; the caller then collects the exit code with
// Wait.
void StoppableProgram::RequestStop() { kill(state_->pid, SIGTERM); }

int StoppableProgram::Wait() {
  int status = 0;
  waitpid(state_->pid, &status, 0);
  state_->pid = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FullDevice() { return "/dev/full"; }
std::string MissingFolderText() { return std::strerror(ENOENT); }
std::string FolderAsFileText() { return std::strerror(EISDIR); }
std::string SqlClient() { return "mariadb"; }

}  // namespace testing_support
