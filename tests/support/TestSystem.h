#pragma once
// What tests need from the system beyond the engine's seams: a temporary folder, the time zone,
// a command run through the shell, a file held by another writer, a device that refuses writes,
// the SQL client. One implementation per system (tests/support/posix, tests/support/windows).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A new, empty folder of its own below the system's temporary folder, as UTF-8 without a
// trailing delimiter. Throws std::runtime_error when none can be made.
std::string NewTempFolder(std::string_view prefix);

// Sets TZ for this process's local time.
void UseTimeZone(const char* tz);

struct CommandResult {
  int status;          // the exit code; -1 when the command did not exit normally
  std::string output;  // what it wrote to standard output, its line ends as "\n"
};
// Runs a command line through the system's shell.
CommandResult RunCommand(const std::string& commandLine);

// A command line that runs command with the environment variable set, in the system's shell.
std::string WithEnvironment(const std::string& name, const std::string& value, const std::string& command);

// The shell's name of the device that reads as empty and swallows writes.
std::string NullDevice();

// Whether files carry permission bits for other users (chmod); Windows uses the folder's lists.
bool FilesHaveOtherUsersBits();

// A file held open by another writer while this object lives, as a second program would hold it.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A program started with its standard output and error read line by line, which can be asked to
// stop as Ctrl-C or a service manager asks (SIGTERM).
class StoppableProgram {
 public:
  // Why the tests cannot ask a program to stop on this system; empty where they can.
  static std::string Unavailable();

  explicit StoppableProgram(const std::vector<std::string>& args);  // args[0]: the program
  ~StoppableProgram();
  StoppableProgram(const StoppableProgram&) = delete;
  StoppableProgram& operator=(const StoppableProgram&) = delete;
  // The next line of its output without the line end; false at the end of the output.
  bool ReadLine(std::string& line);
  void RequestStop();
  // Its exit code once it ends; -1 when it did not exit normally.
  int Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A device whose writes fail with "No space left on device" (/dev/full); empty where the system
// has none (Windows).
std::string FullDevice();

// The system's reason for a path whose folder does not exist.
std::string MissingFolderText();

// The system's reason when a folder is opened as a file to write.
std::string FolderAsFileText();

// The command of the mariadb client that replays scripts; empty where the tests cannot start it
// (under wine, a Linux program cannot be started from a Windows one).
std::string SqlClient();

}  // namespace testing_support
