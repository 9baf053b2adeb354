/*
 * Takes the first source that is set, in the header's order; a command-line password yields
 * nothing, so the given one stays.
 */
#include "run/PasswordSources.h"

#include "platform/PasswordFile.h"
#include "run/AdminSettings.h"

namespace run {

std::optional<std::string> ChoosePassword(const PasswordSources& s) {
  if (s.onCommandLine) return std::nullopt;
  if (!s.file.empty()) return platform::ReadPasswordFile(s.file);
  if (s.ask) return platform::AskPassword("Password: ");
  if (s.environment) return std::string(s.environment);
  if (s.fromIni) return AdminPassword(s.iniPasswordFile);
  return std::nullopt;
}

}  // namespace run
