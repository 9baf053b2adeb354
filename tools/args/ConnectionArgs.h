#pragma once
// The command-line options by which both tools reach the server, declared and read in one place:
// server, port, account and the password's sources, database, connection mode, TLS, the server's
// key, time-outs, and --ini for Admin.ini's [LOCAL]. A new connection option touches
// db::ServerSettings, this file and Admin.ini's reader, nothing else.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "access/ServerSettings.h"
#include "run/AdminSettings.h"
#include "run/PasswordSources.h"

namespace tools {

struct ConnectionArgs {
  db::ServerSettings server;  // what the options and --ini give; the password once resolved
  std::string database;
  std::string ini;  // --ini PATH
  run::PasswordSources password;

  // Filled by the parser.
  std::string sslMode;
  bool ssl = false;
};

// Declares the options on app, writing into args; call it before the tool's own options, which
// then take the same rule for an option given twice (the last value counts).
void AddConnectionOptions(CLI::App& app, ConnectionArgs& args);

// After app has parsed: checks the TLS options against each other and applies --ini's [LOCAL] to
// what the command line did not give (its TLS keys only when no TLS option was given). Returns
// that Admin.ini's settings, for the other keys a tool takes from it; its problem (a bad value)
// is left to the tool. Throws std::invalid_argument with a message for the user.
std::optional<run::AdminSettings> FinishConnectionOptions(const CLI::App& app, ConnectionArgs& args);

// Settles the password from its sources, most explicit first: --password, --password-file,
// -p/--ask-password (asked on the terminal), MYSQL_PWD, and with --ini the account of Admin.ini.
// Throws std::runtime_error for a password file that is missing, empty or readable by others.
void ResolvePassword(ConnectionArgs& args, const char* environmentPassword);

// Reads a CLI11 parse of args (given in order, as after the program's name) into app, turning
// its errors into std::invalid_argument; returns false when --help or --version was asked for,
// with the text to print in helpText.
bool ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, std::string& helpText);

}  // namespace tools
