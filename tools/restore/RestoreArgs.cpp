#include "tools/restore/RestoreArgs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/IniFile.h"

namespace restore {
namespace {

// Admin.ini's [LOCAL] as the backup window reads it: SERVIDOR, PORTA (0 or absent: 3306),
// BANCO, DIRECT ("S" exactly selects the direct mode); user root with the system's password.
void ApplyIni(RestoreArgs& a, const std::string& path, const CLI::App& app) {
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end()))))
    throw std::invalid_argument("--ini: the file '" + path + "' does not exist");
  const platform::TIniFile ini(path);
  if (app.count("--host") == 0) {
    a.settings.host = ini.ReadString("LOCAL", "SERVIDOR", "");
    if (a.settings.host.empty()) a.settings.host = "localhost";
  }
  if (app.count("--port") == 0) {
    const int port = ini.ReadInteger("LOCAL", "PORTA", 3306);
    a.settings.port = port <= 0 || port > 65535 ? 3306 : static_cast<unsigned>(port);
  }
  if (app.count("--database") == 0) a.database = ini.ReadString("LOCAL", "BANCO", "");
  if (app.count("--direct") == 0) a.settings.direct = ini.ReadString("LOCAL", "DIRECT", "N") == "S";
  if (app.count("--user") == 0) a.settings.user = "root";
  if (app.count("--password") == 0) a.settings.password = kSystemPassword;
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
  app.add_option("--password", a.settings.password, "password");
  app.add_option("--database", a.database, "the database to restore into; with --verify the source database");
  app.add_option("--ini", ini, "server, port, database and mode (DIRECT=S) from an Admin.ini's [LOCAL]");
  app.add_flag("--direct", a.settings.direct, "our own protocol instead of the client library");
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
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(std::string(e.what()) + " (see --help)");
  }
  if (!ini.empty()) ApplyIni(a, ini, app);
  if (a.database.empty()) throw std::invalid_argument("a database is needed (--database or --ini)");
  if (a.threads == 0) a.threads = std::max(1u, std::thread::hardware_concurrency());
  return a;
}

}  // namespace restore
