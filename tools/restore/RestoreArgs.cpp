#include "tools/restore/RestoreArgs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/Version.h"
#include "run/AdminSettings.h"
#include "run/PasswordSources.h"

namespace restore {
namespace {

// Admin.ini's [LOCAL] as the backup window reads it: SERVIDOR, PORTA, BANCO, DIRECT and its
// account (USUARIO, SENHAARQ), unless the command line says otherwise.
void ApplyIni(RestoreArgs& a, const std::string& path, const CLI::App& app) {
  const run::AdminSettings ini = run::ReadAdminSettings(path);
  if (!ini.fileExists) throw std::invalid_argument("--ini: the file '" + path + "' does not exist");
  if (!ini.problem.empty()) throw std::invalid_argument(ini.problem);
  if (app.count("--host") == 0) a.settings.host = ini.server.empty() ? "localhost" : ini.server;
  if (app.count("--port") == 0) a.settings.port = ini.PortOrStandard();
  if (app.count("--database") == 0) a.database = ini.database;
  if (app.count("--direct") == 0) a.settings.direct = ini.direct;
  if (app.count("--user") == 0) a.settings.user = ini.user;
  a.iniPasswordFile = ini.passwordFile;
}

// The password from its sources, most explicit first: --password, --password-file,
// -p/--ask-password, MYSQL_PWD, and with --ini the account of Admin.ini.
void ResolvePassword(RestoreArgs& a, const CLI::App& app, const std::string& passwordFile, bool ask, bool ini) {
  try {
    if (std::optional<std::string> chosen = run::ChoosePassword(
            {app.count("--password") != 0, passwordFile, ask, std::getenv("MYSQL_PWD"), ini, a.iniPasswordFile}))
      a.settings.password = std::move(*chosen);
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
}

}  // namespace

RestoreArgs ParseRestoreArgs(const std::vector<std::string>& args) {
  RestoreArgs a;
  CLI::App app{
      "Replays a run folder of tarvix-dump (or one of its scripts) into a database whose tables exist,\n"
      "after checking the folder against its manifest; or, with --verify, proves the folder in a\n"
      "scratch database against the source database's definitions and records the result in the\n"
      "manifest.",
      "tarvix-restore"};
  std::string ini;
  app.add_option("--host", a.settings.host, "server (default localhost)");
  app.add_option("--port", a.settings.port, "port (default 3306)")->check(CLI::Range(1, 65535));
  app.add_option("--user", a.settings.user, "user (default root)");
  std::string passwordFile;
  bool askPassword = false;
  app.add_option("--password", a.settings.password,
                 "password (least safe: others can read it in the process list; prefer the two below or MYSQL_PWD)");
  app.add_option("--password-file", passwordFile, "password from the first line of FILE (must be chmod 600)");
  app.add_flag("-p,--ask-password", askPassword, "ask for the password on the terminal, without echo");
  app.set_version_flag("--version",
                       std::string("tarvix-restore ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  app.add_option("--database", a.database, "the database to restore into; with --verify the source database");
  app.add_option("--ini", ini, "server, port, database and mode (DIRECT=S) from an Admin.ini's [LOCAL]");
  app.add_flag("--direct", a.settings.direct,
               "our own protocol instead of the client library (always so on Windows, which has no client "
               "library: there it is implied)");
  app.add_option("--threads", a.threads, "connections at once (default: one per core)")->check(CLI::Range(1, 256));
  app.add_flag("--truncate", a.truncate, "empty a table that holds rows before its replay");
  app.add_flag("--force", a.force, "replay the whole scripts of a folder that has problems; report the rest");
  app.add_flag("--verify", a.verify, "replay into a scratch database and compare with the manifest");
  app.add_option("--charset", a.settings.charset, "character set of a single script's values (default utf8mb4)");
  app.add_flag("--one-row", a.oneRow, "send every statement as it stands, without joining rows");
  app.add_option("--connect-timeout", a.settings.connectTimeout, "seconds for connect and handshake (default 30)")
      ->check(CLI::Range(1, 3600));
  app.add_option("RUNFOLDER", a.target, "a run folder, or a single .sql script")->required();

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    a.help = true;
    a.helpText = app.help();
    return a;
  } catch (const CLI::CallForVersion& e) {
    a.help = true;
    a.helpText = std::string(e.what()) + "\n";
    return a;
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(std::string(e.what()) + " (see --help)");
  }
  if (!ini.empty()) ApplyIni(a, ini, app);
  ResolvePassword(a, app, passwordFile, askPassword, !ini.empty());
  if (a.database.empty()) throw std::invalid_argument("a database is needed (--database or --ini)");
  if (a.threads == 0) a.threads = std::max(1u, std::thread::hardware_concurrency());
  return a;
}

}  // namespace restore
