/*
 * Builds the context from the real system or from a test's clock, exit and folder. Empty test
 * functions fall back to the real ones. AdminIniPath picks the first place where the file exists,
 * and ReadSettings reads Admin.ini from there anew on every call.
 */
#include "windowcore/ProgramContext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"

namespace windowcore {
namespace {

void ExitProcess(int exitCode) {
  // Flushes every open output stream before the process exits.
  std::fflush(nullptr);
  std::exit(exitCode);
}

std::string WithDelimiter(std::string folder) {
  // A folder "bin" becomes "bin" plus the delimiter; an empty folder stays empty.
  if (!folder.empty() && !platform::EndsWithPathDelimiter(folder)) folder += platform::PathDelimiter();
  return folder;
}

}  // namespace

ProgramContext::ProgramContext()
    : clock_(runfiles::SystemClock()),
      endProgram_(ExitProcess),
      executableFolder_(platform::ExecutableFolder()),
      adminIniPlaces_(platform::AdminIniPlacesOfThisUser(executableFolder_)) {}

ProgramContext::ProgramContext(runfiles::Clock clock, std::function<void(int)> endProgram, std::string executableFolder)
    : clock_(clock ? std::move(clock) : runfiles::SystemClock()),
      endProgram_(endProgram ? std::move(endProgram) : ExitProcess),
      executableFolder_(WithDelimiter(std::move(executableFolder))),
      adminIniPlaces_{platform::AdminIniPath(executableFolder_)} {}

ProgramContext::~ProgramContext() = default;

std::string ProgramContext::AdminIniPath() const {
  for (const std::string& place : adminIniPlaces_) {
    std::error_code ec;
    // The error_code overload makes an unreadable place count as absent instead of throwing.
    if (std::filesystem::exists(platform::NativePath(place), ec)) return place;
  }
  return adminIniPlaces_.front();
}

// Nothing is cached, so an edit to Admin.ini takes effect on the next call.
run::AdminSettings ProgramContext::ReadSettings() const { return run::ReadAdminSettings(AdminIniPath()); }

}  // namespace windowcore
