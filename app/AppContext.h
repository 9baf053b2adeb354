#pragma once
// The program's context for the Qt windows: the toolkit-free context plus the operator's
// dialogs (message boxes, questions, the folder chooser).
#include <functional>
#include <memory>
#include <string>

#include "app/Prompts.h"
#include "windowcore/ProgramContext.h"

namespace app {

using TRunMessageState = windowcore::RunMessageState;

class TAppContext : public windowcore::ProgramContext {
 public:
  // The real dialogs, the system's clock, the process's exit and the executable's folder.
  TAppContext();
  // A context of the caller's: its dialogs (not owned), clock and exit, and the folder that
  // stands for the executable's (Admin.ini is looked for there only).
  TAppContext(IPrompts& prompts, runfiles::Clock clock, std::function<void(int)> endProgram,
              std::string executableFolder);
  ~TAppContext() override;

  IPrompts& Prompts() const { return *prompts_; }

 private:
  std::unique_ptr<IPrompts> ownPrompts_;
  IPrompts* prompts_;
};

}  // namespace app
