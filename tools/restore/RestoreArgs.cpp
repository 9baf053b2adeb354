/*
 * Builds tarvix-restore's command line with CLI11, then checks which options go together. The
 * checks run in order: help or version ends parsing, --list-transactions needs only --archive, and
 * a point and --archive must come together. Then come the connection settings, the remote
 * settings, the password and the thread count. Every rule the user breaks becomes
 * std::invalid_argument, for exit status 2.
 */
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
      "records the result in the manifest.\n"
      "With --archive and a point (--until, --until-gtid, --until-position), RUNFOLDER is the folder\n"
      "that holds the runs: the newest run before the point is restored and the archived binary log\n"
      "replayed from it up to the point, whole transactions only. --list-transactions FROM TO shows\n"
      "the archive's transactions of a stretch of time.",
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
  app.add_flag("--no-load-data", a.noLoadData,
               "send the rows as INSERT statements only, never through the server's LOAD DATA LOCAL INFILE");
  app.add_option("--key", a.keyFile,
                 "the private key file (tarvix-keys) of an encrypted copy: RUNFOLDER is such a copy, every file "
                 "decrypted and authenticated before anything is replayed");
  app.add_option("--archive", a.archive, "the archive of the binary log that tarvix-binlog keeps");
  app.add_option("--until", a.until,
                 "\"YYYY-MM-DD HH:MM:SS\" (local time): the database as it was at that instant; every transaction "
                 "committed in that second or later is left out");
  app.add_option("--until-gtid", a.untilGtid, "DOMAIN-SERVER-SEQUENCE: up to and including that transaction");
  app.add_option("--until-position", a.untilPosition, "FILE:POS: up to the transactions that end there or before");
  app.add_option("--list-transactions", a.listTransactions,
                 "FROM TO (\"YYYY-MM-DD HH:MM:SS\" each): the archive's transactions committed in that stretch")
      ->expected(2);
  app.add_flag("--log-replay", a.logReplay,
               "let the replay of the log be written to the server's binary log when the account cannot switch "
               "that off (sql_log_bin needs SUPER or BINLOG ADMIN)");
  tools::AddRemoteOptions(app, a.remote);
  app.add_option("RUNFOLDER", a.target,
                 "a run folder, a single .sql script, or a copy's run folder at s3://BUCKET/PREFIX/RUN or "
                 "sftp://USER@HOST[:PORT]/PATH/RUN; with --archive the folder that holds the runs (or one run)");

  // On help or version, the arguments are returned as they are, with none of the checks below.
  if (!tools::ParseCommandLine(app, args, a.helpText)) {
    a.help = true;
    return a;
  }
  // Each non-empty point adds 1, so --until with --until-gtid gives 2 and is rejected.
  const int points = !a.until.empty() + !a.untilGtid.empty() + !a.untilPosition.empty();
  if (points > 1) throw std::invalid_argument("one point at a time: --until, --until-gtid or --until-position");
  // A listing reads only the archive, so RUNFOLDER, the database and the connection options are
  // not required.
  if (!a.listTransactions.empty()) {
    if (a.archive.empty()) throw std::invalid_argument("--list-transactions reads the archive: --archive DIR");
    return a;
  }
  // An archive without a point, or a point without an archive, is rejected. For example --until
  // alone has points 1 and an empty archive, so 1 == 0 is false against true and the option is
  // refused.
  if (a.archive.empty() != (points == 0))
    throw std::invalid_argument(a.archive.empty()
                                    ? "a point in time needs the archive of the binary log: --archive DIR"
                                    : "--archive needs a point: --until, --until-gtid or --until-position");
  if (!a.archive.empty() && (a.force || !a.keyFile.empty() || a.oneRow || a.noLoadData))
    throw std::invalid_argument("--force, --key, --one-row and --no-load-data are not for a point in time");
  if (a.target.empty()) throw std::invalid_argument("RUNFOLDER is required");
  // The --ini settings, when given, also supply the remote options below; a problem found while
  // reading them is reported as a usage error.
  const std::optional<run::AdminSettings> ini = tools::FinishConnectionOptions(app, connection);
  if (ini && !ini->problem.empty()) throw std::invalid_argument(ini->problem);
  tools::FinishRemoteOptions(app, a.remote, ini);
  try {
    // The password may come from MYSQL_PWD; a failure to resolve it becomes invalid_argument so it
    // exits with 2 like the other errors.
    tools::ResolvePassword(connection, std::getenv("MYSQL_PWD"));
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  // Only the ServerSettings part of settings is assigned; members that ConnectionSettings adds
  // keep their values.
  static_cast<db::ServerSettings&>(a.settings) = connection.server;
  a.database = connection.database;
  a.databaseGiven = app.count("--database") > 0;
  // A verification needs no database when the run holds its structure.
  if (a.database.empty() && !a.verify) throw std::invalid_argument("a database is needed (--database or --ini)");
  // hardware_concurrency may report 0, hence the floor of one thread.
  if (a.threads == 0) a.threads = std::max(1u, std::thread::hardware_concurrency());
  return a;
}

}  // namespace restore
