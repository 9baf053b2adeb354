#include "app/AppContext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/AppPaths.h"

namespace app {
namespace {

void ExitProcess(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

std::string WithDelimiter(std::string folder) {
  if (!folder.empty() && !platform::EndsWithPathDelimiter(folder)) folder += platform::PathDelimiter();
  return folder;
}

}  // namespace

TAppContext::TAppContext()
    : ownPrompts_(MakeRealPrompts()),
      prompts_(ownPrompts_.get()),
      clock_(runfiles::SystemClock()),
      endProgram_(ExitProcess),
      executableFolder_(platform::ExecutableFolder()),
      adminIniPlaces_(platform::AdminIniPlacesOfThisUser(executableFolder_)) {}

TAppContext::TAppContext(IPrompts& prompts, runfiles::Clock clock, std::function<void(int)> endProgram,
                         std::string executableFolder)
    : prompts_(&prompts),
      clock_(clock ? std::move(clock) : runfiles::SystemClock()),
      endProgram_(endProgram ? std::move(endProgram) : ExitProcess),
      executableFolder_(WithDelimiter(std::move(executableFolder))),
      adminIniPlaces_{platform::AdminIniPath(executableFolder_)} {}

TAppContext::~TAppContext() = default;

std::string TAppContext::AdminIniPath() const {
  for (const std::string& place : adminIniPlaces_) {
    std::error_code ec;
    if (std::filesystem::exists(place, ec)) return place;
  }
  return adminIniPlaces_.front();
}

run::AdminSettings TAppContext::ReadSettings() const { return run::ReadAdminSettings(AdminIniPath()); }

}  // namespace app
