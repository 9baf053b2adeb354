#pragma once
// What the program's windows need from the world around them, apart from their toolkit: the
// clock, the end of the program, the folder that holds Admin.ini, and the little state the
// backup windows share for the program's life. The program passes the real ones; a test builds
// its own, so nothing process-wide has to be reset between tests.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "run/AdminSettings.h"
#include "runfiles/RunFolder.h"

namespace windowcore {

// Shared by every backup window of the program: the counter picks the two heading lines of a
// run, the last name keeps a table from being announced twice in a row, across runs too.
struct RunMessageState {
  int FContadorEventos = 0;
  std::u16string FUltimoObjeto;
};

class ProgramContext {
 public:
  // The system's clock, the process's exit, the executable's folder and the places of Admin.ini.
  ProgramContext();
  // The caller's clock and exit, and the folder that stands for the executable's (Admin.ini is
  // looked for there only). Empty functions mean the real ones.
  ProgramContext(runfiles::Clock clock, std::function<void(int)> endProgram, std::string executableFolder);
  virtual ~ProgramContext();
  ProgramContext(const ProgramContext&) = delete;
  ProgramContext& operator=(const ProgramContext&) = delete;

  const runfiles::Clock& Clock() const { return clock_; }
  std::time_t Now() const { return clock_(); }
  // Ends the program at once with this exit code; returns only when a test has replaced it.
  void EndProgram(int exitCode) const { endProgram_(exitCode); }

  // Ends with a delimiter.
  const std::string& ExecutableFolder() const { return executableFolder_; }
  // Where Admin.ini is looked for, in order.
  const std::vector<std::string>& AdminIniPlaces() const { return adminIniPlaces_; }
  // The first of those places that holds the file, else the first place.
  std::string AdminIniPath() const;
  // Admin.ini as it is now.
  run::AdminSettings ReadSettings() const;

  RunMessageState RunMessages;

 private:
  runfiles::Clock clock_;
  std::function<void(int)> endProgram_;
  std::string executableFolder_;
  std::vector<std::string> adminIniPlaces_;
};

}  // namespace windowcore
