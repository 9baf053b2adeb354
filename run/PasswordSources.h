#pragma once
// Where the tools take the account's password from, most explicit first: --password on the
// command line (kept as given), --password-file, -p/--ask-password (asked on the terminal),
// MYSQL_PWD, and with --ini the account of Admin.ini.
#include <optional>
#include <string>

namespace run {

struct PasswordSources {
  bool onCommandLine = false;
  std::string file;
  bool ask = false;
  const char* environment = nullptr;  // MYSQL_PWD, when set
  bool fromIni = false;
  std::string iniPasswordFile;  // SENHAARQ of that Admin.ini
};

// The password to use, or nothing to keep the one the command line gave (or none). Throws
// std::runtime_error for a password file that is missing, empty or readable by others.
std::optional<std::string> ChoosePassword(const PasswordSources& sources);

}  // namespace run
