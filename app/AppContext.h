#pragma once
// What the program's windows and data module need from the world around them: the operator's
// dialogs, the clock, the end of the program and the folder that holds Admin.ini, plus the
// little state the backup windows share for the program's life. The program passes the real
// ones; a test builds its own context, so nothing process-wide has to be reset between tests.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Prompts.h"
#include "run/AdminSettings.h"
#include "runfiles/RunFolder.h"

namespace app {

// Shared by every backup window of the program: the counter picks the two heading lines of a
// run, the last name keeps a table from being announced twice in a row, across runs too.
struct TRunMessageState {
  int FContadorEventos = 0;
  std::u16string FUltimoObjeto;
};

class TAppContext {
 public:
  // The real dialogs, the system's clock, the process's exit and the executable's folder.
  TAppContext();
  // A context of the caller's: its dialogs (not owned), clock and exit, and the folder that
  // stands for the executable's (Admin.ini is looked for there only).
  TAppContext(IPrompts& prompts, runfiles::Clock clock, std::function<void(int)> endProgram,
              std::string executableFolder);
  ~TAppContext();
  TAppContext(const TAppContext&) = delete;
  TAppContext& operator=(const TAppContext&) = delete;

  IPrompts& Prompts() const { return *prompts_; }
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

  TRunMessageState RunMessages;

 private:
  std::unique_ptr<IPrompts> ownPrompts_;
  IPrompts* prompts_;
  runfiles::Clock clock_;
  std::function<void(int)> endProgram_;
  std::string executableFolder_;
  std::vector<std::string> adminIniPlaces_;
};

}  // namespace app
