#include "tools/DumpArgs.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "dump/Zstd.h"
#include "platform/AsciiText.h"
#include "platform/TextEncoding.h"
#include "run/AdminSettings.h"
#include "run/PasswordSources.h"

namespace tools {
namespace {

// More than the server's default connection limit would only be refused.
constexpr int kMaxThreads = 64;

int ToInt(const std::string& flag, const std::string& value, int min, int max) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < min || n > max)
    throw std::invalid_argument(flag + ": '" + value + "' is not a number from " + std::to_string(min) + " to " +
                                std::to_string(max));
  return n;
}

bool Given(const std::vector<std::string>& given, const char* flag) {
  for (const std::string& g : given)
    if (g == flag) return true;
  return false;
}

bool GivenTls(const std::vector<std::string>& given) {
  for (const char* flag : {"--ssl", "--ssl-mode", "--ssl-ca", "--ssl-verify-server-cert"})
    if (Given(given, flag)) return true;
  return false;
}

db::TlsMode ToTlsMode(const std::string& value) {
  const std::string mode = platform::UpperCaseAscii(value);
  if (mode == "DISABLED") return db::TlsMode::kDisabled;
  if (mode == "PREFERRED") return db::TlsMode::kPreferred;
  if (mode == "REQUIRED") return db::TlsMode::kRequired;
  throw std::invalid_argument("--ssl-mode: '" + value + "' is not DISABLED, PREFERRED or REQUIRED");
}

// The backup window's reading of Admin.ini: server, port, database and mode, as the account
// the system's.
void ApplyIni(DumpArgs& a, const std::vector<std::string>& given) {
  const run::AdminSettings ini = run::ReadAdminSettings(a.ini);
  if (!ini.fileExists) throw std::invalid_argument("--ini: the file '" + a.ini + "' does not exist");
  a.iniProblem = ini.problem;
  if (!Given(given, "--port")) a.port = ini.PortOrStandard();
  if (!Given(given, "--host")) a.host = ini.server.empty() ? "localhost" : ini.server;
  if (!Given(given, "--database")) a.database = ini.database;
  if (!Given(given, "--direct")) a.direct = ini.direct;
  if (!Given(given, "--read-timeout")) a.readTimeout = ini.readTimeout;
  if (!Given(given, "--user")) a.user = ini.user;
  if (!Given(given, "--threads")) a.threads = static_cast<int>(ini.threads);
  if (!Given(given, "--compress")) a.compress = ini.compress;
  a.iniPasswordFile = ini.passwordFile;
  if (!GivenTls(given)) a.tls = ini.tls;
}

}  // namespace

std::vector<dump::TObjectName> ParseTableList(std::string_view text) {
  std::vector<dump::TObjectName> names;
  const std::u16string all = platform::Utf8ToUtf16(text);
  const std::u16string_view list(all);
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size()) {
      // Inside quotes a doubled back quote is one character of the name; the state is the same
      // after both, so toggling twice reads it right.
      if (list[i] == u'`') quoted = !quoted;
      if (quoted || (list[i] != u',' && list[i] != u';')) continue;
    }
    const std::u16string_view piece = dump::TrimText(list.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    dump::TObjectName name = dump::TMySQLInfo::ParseObjectName(piece);
    if (!name.name.empty()) names.push_back(std::move(name));
  }
  if (quoted) throw std::invalid_argument("--tables: a back quote is not closed in '" + std::string(text) + "'");
  return names;
}

const char* DumpUsage() {
  return "usage: tarvix-dump --database D --tables \"NAMES\" --output FILE [options]\n"
         "       tarvix-dump --database D --all --output-dir DIR [options]\n"
         "Writes the rows of the named tables as one SQL data script, or (--all) every table and view\n"
         "of the database as one script per table into a new time-stamped folder below DIR, all read\n"
         "from one consistent snapshot.\n"
         "\n"
         "Connection:\n"
         "  --host H                 server (default localhost; always TCP)\n"
         "  --port P                 port (default 3306)\n"
         "  --user U                 user (default root)\n"
         "  --password W             password (least safe: every user of the machine can read it\n"
         "                           in the process list; prefer the three below)\n"
         "  --password-file FILE     password from the first line of FILE (must be chmod 600)\n"
         "  -p, --ask-password       ask for the password on the terminal, without echo\n"
         "                           (MYSQL_PWD in the environment is used when none is given)\n"
         "  --database D             database\n"
         "  --direct                 our own protocol instead of the client library (always so on\n"
         "                           Windows, which has no client library: there it is implied)\n"
         "  --connect-timeout S      seconds for connect and handshake (default 30)\n"
         "  --read-timeout S         seconds the server may stay silent once connected (default 600)\n"
         "  --ini PATH               server, port, database, mode (DIRECT=S) and TLS (SSL, SSLCA) from\n"
         "                           an Admin.ini; user root and the system's password unless given\n"
         "  --charset NAME           connection character set (default: utf8mb4, script in ANSI)\n"
         "  --use-unicode            UTF-16 script after FF FE\n"
         "  --check-backslashes      ask the server whether backslashes escape\n"
         "  --ssl                    TLS when the server offers it (the default)\n"
         "  --ssl-mode MODE          DISABLED | PREFERRED | REQUIRED (fail when the server offers no TLS)\n"
         "  --ssl-verify-server-cert check the server's certificate chain and host name (TLS required)\n"
         "  --ssl-ca FILE            CA certificates (PEM) to verify the server against; implies\n"
         "                           --ssl-verify-server-cert (default: the system's CAs)\n"
         "  (An option's value follows it or comes after '=': --ssl-mode=REQUIRED.)\n"
         "Script:\n"
         "  --tables \"NAMES\"         table names separated by ',' or ';'; a name between backticks may\n"
         "                           hold both, and `` inside it stands for one backtick\n"
         "  --output FILE            the script file (replaced when it exists)\n"
         "  --all                    every table and view, one script each (needs --output-dir)\n"
         "  --output-dir DIR         folder below which --all creates its run folder\n"
         "  --keep N                 after a complete run, delete the oldest complete run folders\n"
         "                           below DIR so that N remain (default 0: keep everything)\n"
         "  --verify                 replay the run into a scratch database and compare it with\n"
         "                           the manifest; a run that does not verify is incomplete\n"
         "  --threads N              --all: read with N connections at once (1 to 64, default 1),\n"
         "                           all inside one snapshot; large tables in key ranges. Needs\n"
         "                           the RELOAD privilege, else one connection reads (said so)\n"
         "  --compress               --all: each script stored compressed as NAME.sql.zst\n"
         "                           (Zstandard; COMPACTAR=S in Admin.ini)\n"
         "  --progress               print progress events to standard error:\n"
         "                           progress<TAB>ObjectName<TAB>ObjectNum<TAB>ObjectCount<TAB>Percent\n"
         "  --hex-blob               binary values as hexadecimal literals\n"
         "  --ext-syntax             several rows per INSERT statement\n"
         "  --commit-batch-size N    BEGIN/COMMIT around every N rows (default 0: none)\n"
         "  --insert-type T          insert | ignore | replace (default insert)\n"
         "  --delayed                INSERT DELAYED\n"
         "  --quote-names            every name between backticks\n"
         "  --header                 comment header and per-table comments\n"
         "  --add-drop               TRUNCATE TABLE before each table's rows\n"
         "  --add-lock               LOCK TABLES around each table's rows\n"
         "  --disable-keys           DISABLE KEYS around each table's rows\n"
         "  --fields-as-string       binary strings fetched as text\n"
         "  --version                the program's version and build date\n"
         "  --help                   this text\n";
}

void ResolvePassword(DumpArgs& a, const char* environmentPassword) {
  if (std::optional<std::string> chosen = run::ChoosePassword(
          {a.passwordGiven, a.passwordFile, a.askPassword, environmentPassword, !a.ini.empty(), a.iniPasswordFile}))
    a.password = std::move(*chosen);
}

DumpArgs ParseDumpArgs(const std::vector<std::string>& args) {
  DumpArgs a;
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> attached;  // the value after '='
    if (const size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      attached = flag.substr(eq + 1);
      flag.resize(eq);
    }
    bool valueTaken = false;
    auto value = [&]() -> const std::string& {
      valueTaken = true;
      if (attached) return *attached;
      if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
      return args[++i];
    };
    given.push_back(flag);
    if (flag == "--help" || flag == "-h")
      a.help = true;
    else if (flag == "--version")
      a.version = true;
    else if (flag == "--ini")
      a.ini = value();
    else if (flag == "--all")
      a.all = true;
    else if (flag == "--output-dir")
      a.outputDir = value();
    else if (flag == "--keep")
      a.keep = ToInt(flag, value(), 0, 100000);
    else if (flag == "--verify")
      a.verify = true;
    else if (flag == "--threads")
      a.threads = ToInt(flag, value(), 1, kMaxThreads);
    else if (flag == "--compress")
      a.compress = true;
    else if (flag == "--host")
      a.host = value();
    else if (flag == "--port")
      a.port = static_cast<unsigned>(ToInt(flag, value(), 0, 65535));
    else if (flag == "--user")
      a.user = value();
    else if (flag == "--password") {
      a.password = value();
      a.passwordGiven = true;
    } else if (flag == "--password-file")
      a.passwordFile = value();
    else if (flag == "-p" || flag == "--ask-password")
      a.askPassword = true;
    else if (flag == "--database")
      a.database = value();
    else if (flag == "--tables")
      a.tables = value();
    else if (flag == "--output")
      a.output = value();
    else if (flag == "--direct")
      a.direct = true;
    else if (flag == "--progress")
      a.progress = true;
    else if (flag == "--connect-timeout")
      a.connectTimeout = ToInt(flag, value(), 1, 3600);
    else if (flag == "--read-timeout")
      a.readTimeout = ToInt(flag, value(), 1, 86400);
    else if (flag == "--hex-blob")
      a.settings.HexBlob = true;
    else if (flag == "--ext-syntax")
      a.settings.UseExtSyntax = true;
    else if (flag == "--commit-batch-size")
      a.settings.CommitBatchSize = ToInt(flag, value(), 0, 2147483647);
    else if (flag == "--insert-type") {
      const std::string& t = value();
      if (t == "insert")
        a.settings.InsertType = dump::TMyInsertType::itInsert;
      else if (t == "ignore")
        a.settings.InsertType = dump::TMyInsertType::itInsertIgnore;
      else if (t == "replace")
        a.settings.InsertType = dump::TMyInsertType::itReplaceInto;
      else
        throw std::invalid_argument("--insert-type: '" + t + "' is not insert, ignore or replace");
    } else if (flag == "--delayed")
      a.settings.UseDelayedIns = true;
    else if (flag == "--quote-names")
      a.settings.QuoteNames = true;
    else if (flag == "--header")
      a.settings.GenerateHeader = true;
    else if (flag == "--add-drop")
      a.settings.AddDrop = true;
    else if (flag == "--add-lock")
      a.settings.AddLock = true;
    else if (flag == "--disable-keys")
      a.settings.DisableKeys = true;
    else if (flag == "--fields-as-string")
      a.settings.FieldsAsString = true;
    else if (flag == "--charset")
      a.charset = value();
    else if (flag == "--use-unicode")
      a.useUnicode = true;
    else if (flag == "--check-backslashes")
      a.checkBackslashes = true;
    else if (flag == "--ssl")
      a.tls.mode = db::TlsMode::kPreferred;
    else if (flag == "--ssl-mode")
      a.tls.mode = ToTlsMode(value());
    else if (flag == "--ssl-verify-server-cert")
      a.tls.verifyServer = true;
    else if (flag == "--ssl-ca") {
      a.tls.caFile = value();
      if (a.tls.caFile.empty()) throw std::invalid_argument("--ssl-ca needs a file name");
    } else
      throw std::invalid_argument("unknown option '" + flag + "' (see --help)");
    if (attached && !valueTaken) throw std::invalid_argument(flag + " takes no value");
  }
  if (a.help || a.version) return a;
  if (a.tls.mode == db::TlsMode::kDisabled && (a.tls.verifyServer || !a.tls.caFile.empty()))
    throw std::invalid_argument(
        "--ssl-mode=DISABLED turns off the TLS that --ssl-verify-server-cert and --ssl-ca need");
  if (!a.ini.empty()) ApplyIni(a, given);
  if (a.all) {
    if (a.compress && !dump::CompressionAvailable())
      throw std::invalid_argument("--compress: compressed scripts (.sql.zst) are not available in this build");
    if (!a.tables.empty() || !a.output.empty())
      throw std::invalid_argument("--all writes every table: use --output-dir, not --tables or --output");
    if (a.outputDir.empty()) throw std::invalid_argument("--all needs --output-dir (see --help)");
    if (a.database.empty()) throw std::invalid_argument("--all needs a database (--database or --ini)");
    return a;
  }
  if (a.keep || a.verify) throw std::invalid_argument("--keep and --verify are for the run folders of --all");
  if (Given(given, "--threads")) throw std::invalid_argument("--threads reads the tables of --all; use it with --all");
  if (Given(given, "--compress"))
    throw std::invalid_argument("--compress stores the scripts of --all; use it with --all");
  if (a.tables.empty()) throw std::invalid_argument("--tables is required (see --help)");
  a.tableList = ParseTableList(a.tables);
  if (a.tableList.empty()) throw std::invalid_argument("--tables: no table name in '" + a.tables + "'");
  if (a.output.empty()) throw std::invalid_argument("--output is required (see --help)");
  return a;
}

}  // namespace tools
