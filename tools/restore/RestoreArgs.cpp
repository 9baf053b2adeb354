#include "tools/restore/RestoreArgs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/Version.h"
#include "tools/args/ConnectionArgs.h"
#include "tools/copy/CopyArgs.h"

namespace restore {

RestoreArgs ParseRestoreArgs(const std::vector<std::string>& args) {
  RestoreArgs a;
  tools::ConnectionArgs connection;
  CLI::App app{
      "Replays a run folder of tarvix-dump (or one of its scripts) into a database whose tables exist,\n"
      "after checking the folder against its manifest; with --create, first creates the database and\n"
      "its structure from the run itself. With --verify, proves the folder in a scratch database built\n"
      "from the run's structure (or, with --database, from the source database's definitions) and\n"
      "records the result in the manifest.",
      "tarvix-restore"};
  app.set_version_flag("--version",
                       std::string("tarvix-restore ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  tools::AddConnectionOptions(app, connection);
  app.add_option("--threads", a.threads, "connections at once (default: one per core)")->check(CLI::Range(1, 256));
  app.add_flag("--truncate", a.truncate, "empty a table that holds rows before its replay");
  app.add_flag("--force", a.force, "replay the whole scripts of a folder that has problems; report the rest");
  app.add_flag("--verify", a.verify, "replay into a scratch database and compare with the manifest");
  app.add_flag("--create", a.create,
               "create the database if missing and the run's tables, views, routines, triggers and events");
  app.add_flag("--keep-definers", a.keepDefiners,
               "with --create: keep each object's recorded DEFINER (needs SUPER or SET USER) instead of the "
               "restoring account");
  app.add_option("--charset", a.settings.charset, "character set of a single script's values (default utf8mb4)");
  app.add_flag("--one-row", a.oneRow, "send every statement as it stands, without joining rows");
  app.add_option("--key", a.keyFile,
                 "the private key file (tarvix-keys) of an encrypted copy: RUNFOLDER is such a copy, every file "
                 "decrypted and authenticated before anything is replayed");
  tools::AddRemoteOptions(app, a.remote);
  app.add_option("RUNFOLDER", a.target,
                 "a run folder, a single .sql script, or a copy's run folder at s3://BUCKET/PREFIX/RUN or "
                 "sftp://USER@HOST[:PORT]/PATH/RUN")
      ->required();

  if (!tools::ParseCommandLine(app, args, a.helpText)) {
    a.help = true;
    return a;
  }
  const std::optional<run::AdminSettings> ini = tools::FinishConnectionOptions(app, connection);
  if (ini && !ini->problem.empty()) throw std::invalid_argument(ini->problem);
  tools::FinishRemoteOptions(app, a.remote, ini);
  try {
    tools::ResolvePassword(connection, std::getenv("MYSQL_PWD"));
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  static_cast<db::ServerSettings&>(a.settings) = connection.server;
  a.database = connection.database;
  a.databaseGiven = app.count("--database") > 0;
  // A verification needs no database when the run holds its structure.
  if (a.database.empty() && !a.verify) throw std::invalid_argument("a database is needed (--database or --ini)");
  if (a.threads == 0) a.threads = std::max(1u, std::thread::hardware_concurrency());
  return a;
}

}  // namespace restore
