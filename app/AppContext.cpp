/*
 * Builds the program's context, either owning the real dialogs or pointing at a caller's dialogs,
 * clock, exit and folder without owning them.
 */
#include "app/AppContext.h"

namespace app {

TAppContext::TAppContext() : ownPrompts_(MakeRealPrompts()), prompts_(ownPrompts_.get()) {}

TAppContext::TAppContext(IPrompts& prompts, runfiles::Clock clock, std::function<void(int)> endProgram,
                         std::string executableFolder)
    : windowcore::ProgramContext(std::move(clock), std::move(endProgram), std::move(executableFolder)),
      prompts_(&prompts) {}

TAppContext::~TAppContext() = default;

}  // namespace app
