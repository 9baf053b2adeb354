/*
 * Turns tarvix-dump's arguments into a DumpArgs with a CLI11 app. ParseDumpArgs registers the
 * connection, script, alert and copy options and parses them. It then lets Admin.ini fill only
 * what the command line left out (threads, compress, alerts) and refuses options that do not
 * belong with the chosen mode: --all, or a list of tables. ParseTableList turns the --tables text
 * into object names. Every refusal is a std::invalid_argument whose message is meant for the user;
 * --help and --version return before any of these checks.
 */
#include "tools/DumpArgs.h"

#include <map>
#include <stdexcept>

#include "platform/TextEncoding.h"
#include "platform/Version.h"

namespace tools {
namespace {

// More than the server's default connection limit would only be refused.
constexpr int kMaxThreads = 64;

// Maps the three words --insert-type accepts to the enum value the dump settings hold; the
// CheckedTransformer at the option applies it.
const std::map<std::string, dump::TMyInsertType> kInsertTypes = {{"insert", dump::TMyInsertType::itInsert},
                                                                 {"ignore", dump::TMyInsertType::itInsertIgnore},
                                                                 {"replace", dump::TMyInsertType::itReplaceInto}};

void AddScriptOptions(CLI::App& app, DumpArgs& a) {
  // disable_flag_override makes CLI11 refuse a value after '=' (such as --all=false), so a flag
  // can only switch its setting on.
  auto flag = [&](const char* name, bool& value, const char* text) {
    app.add_flag(name, value, text)->disable_flag_override();
  };
  app.add_option("--charset", a.charset, "connection character set (default: utf8mb4, script in ANSI)");
  flag("--use-unicode", a.useUnicode, "UTF-16 script after FF FE");
  flag("--check-backslashes", a.checkBackslashes, "ask the server whether backslashes escape");
  app.add_option("--tables", a.tables,
                 "table names separated by ',' or ';'; a name between backticks may hold both, and `` inside it "
                 "stands for one backtick");
  app.add_option("--output", a.output, "the script file (replaced when it exists)");
  flag("--all", a.all, "every table and view, one script each (needs --output-dir)");
  app.add_option("--output-dir", a.outputDir, "folder below which --all creates its run folder");
  // 0, the default, deletes nothing; the range refuses negative counts at parse time.
  app.add_option("--keep", a.keep,
                 "after a complete run, delete the oldest complete run folders of the same database below DIR "
                 "so that N remain (default 0: keep everything)")
      ->check(CLI::Range(0, 100000));
  flag("--verify", a.verify,
       "replay the run into a scratch database and compare it with the manifest; a run that does not verify is "
       "incomplete");
  // The range makes CLI11 refuse 0 or 65 while parsing, before any connection is made.
  app.add_option("--threads", a.threads,
                 "--all: read with up to N connections at once (1 to 64, default 1), all inside one snapshot; "
                 "large tables in key ranges. Fewer when the server shares this machine's cores and they cannot "
                 "feed more (one on two cores); needs the RELOAD privilege, else one connection reads (said so)")
      ->check(CLI::Range(1, kMaxThreads));
  flag("--exact-threads", a.exactThreads, "--all: read with exactly --threads connections, whatever the cores");
  flag("--compress", a.compress, "--all: each script stored compressed as NAME.sql.zst (COMPACTAR=S in Admin.ini)");
  flag("--progress", a.progress,
       "print progress events to standard error: progress<TAB>ObjectName<TAB>ObjectNum<TAB>ObjectCount<TAB>Percent");
  flag("--hex-blob", a.settings.HexBlob, "binary values as hexadecimal literals");
  flag("--ext-syntax", a.settings.UseExtSyntax, "several rows per INSERT statement");
  // The upper bound is the largest 32-bit signed value.
  app.add_option("--commit-batch-size", a.settings.CommitBatchSize, "BEGIN/COMMIT around every N rows (default 0)")
      ->check(CLI::Range(0, 2147483647));
  app.add_option("--insert-type", a.settings.InsertType, "insert | ignore | replace (default insert)")
      ->transform(CLI::CheckedTransformer(kInsertTypes));
  flag("--delayed", a.settings.UseDelayedIns, "INSERT DELAYED");
  flag("--quote-names", a.settings.QuoteNames, "every name between backticks");
  flag("--header", a.settings.GenerateHeader, "comment header and per-table comments");
  flag("--add-drop", a.settings.AddDrop, "TRUNCATE TABLE before each table's rows");
  flag("--add-lock", a.settings.AddLock, "LOCK TABLES around each table's rows");
  flag("--disable-keys", a.settings.DisableKeys, "DISABLE KEYS around each table's rows");
  flag("--fields-as-string", a.settings.FieldsAsString, "binary strings fetched as text");
}

// The whole-database keys of Admin.ini, unless the command line says otherwise.
void ApplyIni(const CLI::App& app, DumpArgs& a, const run::AdminSettings& ini) {
  // Copied whatever else the file held, so that the problem is refused when the run starts rather
  // than while parsing.
  a.iniProblem = ini.problem;
  // count() is zero only when the option was absent from the command line: with --threads 4 and
  // the ini's threads at 8, the run keeps 4.
  if (app.count("--threads") == 0) a.threads = static_cast<int>(ini.threads);
  if (app.count("--compress") == 0) a.compress = ini.compress;
}

// Must name exactly the options AddAlertOptions registers; ParseDumpArgs uses this list to decide
// whether an alert option was given, so one missing here would escape the check that requires
// --all.
constexpr const char* kAlertOptions[] = {
    "--mail-to", "--mail-from", "--smtp-url", "--smtp-user", "--smtp-password-file", "--alert-ca", "--check-in-url"};

// Fills a separate AlertSettings rather than DumpArgs, so MergeAlerts can lay only the options
// actually given over [ALERTAS].
void AddAlertOptions(CLI::App& app, alerts::AlertSettings& a) {
  app.add_option("--mail-to", a.mail.to,
                 "--all: mail ADDR when the run fails, does not start or does not verify (repeatable); mail that "
                 "cannot go waits in a queue and goes with a later run");
  app.add_option("--mail-from", a.mail.from, "the mails' sender (default: the SMTP user, if an address)");
  app.add_option("--smtp-url", a.mail.url,
                 "smtp://HOST:PORT (STARTTLS whenever offered; required with a login) or smtps://HOST:PORT");
  app.add_option("--smtp-user", a.mail.user, "log in to the SMTP server as U (only ever over TLS)");
  app.add_option("--smtp-password-file", a.mail.passwordFile,
                 "the SMTP password on the first line of F (readable by its owner only)");
  app.add_option("--alert-ca", a.caFile,
                 "CA certificates (PEM) the SMTP server and the check-in address are verified against (default: the "
                 "system's)");
  app.add_option("--check-in-url", a.checkInUrl,
                 "--all: GET this http(s) address after each complete (and, with --verify, verified) run, for an "
                 "outside monitor");
}

// [ALERTAS] of Admin.ini, and over it each alert option of the command line.
alerts::AlertSettings MergeAlerts(const CLI::App& app, const alerts::AlertSettings& cli, alerts::AlertSettings merged) {
  // Each field is replaced only when its own option appeared: with only --mail-to given, the ini's
  // SMTP address, user and password file stay, and the given recipients replace the ini's rather
  // than adding to them.
  auto given = [&](const char* option) { return app.count(option) > 0; };
  if (given("--mail-to")) merged.mail.to = cli.mail.to;
  if (given("--mail-from")) merged.mail.from = cli.mail.from;
  if (given("--smtp-url")) merged.mail.url = cli.mail.url;
  if (given("--smtp-user")) merged.mail.user = cli.mail.user;
  if (given("--smtp-password-file")) merged.mail.passwordFile = cli.mail.passwordFile;
  // One option sets the CA file both for the mail and for the check-in address.
  if (given("--alert-ca")) merged.mail.caFile = merged.caFile = cli.caFile;
  if (given("--check-in-url")) merged.checkInUrl = cli.checkInUrl;
  return merged;
}

}  // namespace

std::vector<dump::TObjectName> ParseTableList(std::string_view text) {
  std::vector<dump::TObjectName> names;
  // Converted first, so the quote and separator tests below compare UTF-16 units.
  const std::u16string all = platform::Utf8ToUtf16(text);
  const std::u16string_view list(all);
  bool quoted = false;
  size_t start = 0;
  // Runs one step past the end; at i == size no character is tested and the last piece, which no
  // separator follows, is flushed. "a;;b" gives the pieces "a", "" and "b", and the empty one is
  // skipped.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size()) {
      // Inside quotes a doubled back quote is one character of the name; the state is the same
      // after both, so toggling twice reads it right.
      if (list[i] == u'`') quoted = !quoted;
      // A separator inside quotes, or any other character, only extends the current piece.
      if (quoted || (list[i] != u',' && list[i] != u';')) continue;
    }
    // The piece runs from just after the previous separator up to this one, without either.
    const std::u16string_view piece = dump::TrimText(list.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    dump::TObjectName name = dump::TMySQLInfo::ParseObjectName(piece);
    // A piece whose parsed name comes out empty is dropped as well, not only a blank piece.
    if (!name.name.empty()) names.push_back(std::move(name));
  }
  // quoted is still set only when the back quotes are odd in number, as in "`a,b"; any names
  // already collected are discarded with the throw.
  if (quoted) throw std::invalid_argument("--tables: a back quote is not closed in '" + std::string(text) + "'");
  return names;
}

DumpArgs ParseDumpArgs(const std::vector<std::string>& args) {
  DumpArgs a;
  CLI::App app{
      "tarvix-dump --database D --tables \"NAMES\" --output FILE [options]\n"
      "tarvix-dump --database D --all --output-dir DIR [options]\n\n"
      "Writes the rows of the named tables as one SQL data script, or (--all) every table and view of the\n"
      "database as one script per table into a new time-stamped folder below DIR, all read from one\n"
      "consistent snapshot.",
      "tarvix-dump"};
  // CLI11 handles --version itself; ParseCommandLine then reports help, as it does for --help.
  app.set_version_flag("--version",
                       std::string("tarvix-dump ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  AddConnectionOptions(app, a.connection);
  AddScriptOptions(app, a);
  alerts::AlertSettings alertOptions;
  AddAlertOptions(app, alertOptions);
  AddCopyOptions(app, a.copy);
  // Returns before any mode check, so --help prints even beside options that could not be
  // combined.
  if (!ParseCommandLine(app, args, a.helpText)) {
    a.help = true;
    return a;
  }
  // Without Admin.ini settings, the command-line values and defaults stand, and the alerts start
  // from a default AlertSettings.
  const std::optional<run::AdminSettings> ini = FinishConnectionOptions(app, a.connection);
  if (ini) ApplyIni(app, a, *ini);
  bool alertOptionGiven = false;
  for (const char* option : kAlertOptions) alertOptionGiven = alertOptionGiven || app.count(option) > 0;
  // Merged whether or not an alert option was given, so [ALERTAS] alone reaches a.alerts; only the
  // command line's alert options are checked below.
  a.alerts = MergeAlerts(app, alertOptions, ini ? ini->alerts : alerts::AlertSettings{});
  // A wrong option is the command line's error; a wrong [ALERTAS] is said by the alerts
  // themselves in the run log, and never stops the backup.
  if (alertOptionGiven) {
    if (!a.all) throw std::invalid_argument("the mail and check-in options tell how a run of --all went; use --all");
    // Checks the merged settings, so once any alert option is given, the values the ini supplies
    // are checked too.
    if (const std::string problem = alerts::SettingsProblem(a.alerts); !problem.empty())
      throw std::invalid_argument(problem);
  }
  // Checked before FinishCopyOptions, so that the user sees this message rather than a complaint
  // about the copy settings.
  if (!a.all && app.count("--copy-to"))
    throw std::invalid_argument("--copy-to copies the run folder of --all; use it with --all");
  // The ini is passed only for --all, so its copy settings never affect a run of named tables;
  // keep is passed along with them.
  FinishCopyOptions(app, a.copy, a.all ? ini : std::nullopt, a.keep);
  if (a.all) {
    // --all returns here, so the checks below apply only to a dump of named tables.
    if (!a.tables.empty() || !a.output.empty())
      throw std::invalid_argument("--all writes every table: use --output-dir, not --tables or --output");
    if (a.outputDir.empty()) throw std::invalid_argument("--all needs --output-dir (see --help)");
    if (a.connection.database.empty()) throw std::invalid_argument("--all needs a database (--database or --ini)");
    return a;
  }
  // Tests the value: an explicit --keep 0 outside --all passes.
  if (a.keep || a.verify) throw std::invalid_argument("--keep and --verify are for the run folders of --all");
  // Tests count() rather than the value, because a.threads always has a default and ApplyIni may
  // have set it from the ini.
  if (app.count("--threads") || a.exactThreads)
    throw std::invalid_argument("--threads reads the tables of --all; use it with --all");
  // Likewise counted, since ApplyIni may have turned a.compress on from the ini without the user
  // asking.
  if (app.count("--compress")) throw std::invalid_argument("--compress stores the scripts of --all; use it with --all");
  if (a.tables.empty()) throw std::invalid_argument("--tables is required (see --help)");
  // Parsed only after the empty check, so an absent --tables gets its own message.
  a.tableList = ParseTableList(a.tables);
  // For example, "--tables ' , ;'" holds only empty pieces.
  if (a.tableList.empty()) throw std::invalid_argument("--tables: no table name in '" + a.tables + "'");
  if (a.output.empty()) throw std::invalid_argument("--output is required (see --help)");
  return a;
}

}  // namespace tools
