#pragma once
// The command line of tarvix-dump.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/Session.h"
#include "dump/DumpSettings.h"
#include "dump/MySQLInfo.h"

namespace tools {

struct DumpArgs {
  std::string host = "localhost";
  unsigned port = 3306;
  std::string user = "root";
  std::string password;
  bool passwordGiven = false;  // --password on the command line (the least safe way)
  std::string passwordFile;    // --password-file
  bool askPassword = false;    // -p alone or --ask-password
  std::string database;
  std::string tables;                        // --tables as given
  std::vector<dump::TObjectName> tableList;  // --tables parsed by ParseTableList
  std::string output;
  bool direct = false;
  bool progress = false;
  int connectTimeout = 30;
  int readTimeout = 600;  // seconds of silence from the server before the dump fails
  db::TlsSettings tls;    // --ssl, --ssl-mode, --ssl-verify-server-cert, --ssl-ca

  // The backup's settings, changed by the script options.
  dump::TDumpSettings settings = dump::BackupDumpSettings();
  std::string charset;
  bool useUnicode = false;
  bool checkBackslashes = false;

  std::string ini;              // Admin.ini to take server, port, database and mode from
  std::string iniProblem;       // what makes that file unusable (refused when the run starts)
  std::string iniPasswordFile;  // its SENHAARQ
  bool all = false;             // every table and view of the database into a new run folder
  std::string outputDir;        // where --all creates its run folder
  int keep = 0;                 // --keep N: complete runs kept below outputDir after a complete run
  bool verify = false;          // --verify: prove the run restorable in a scratch database
  int threads = 1;              // --all: connections that read at once, inside one snapshot
  bool compress = false;        // --all: scripts stored as .sql.zst

  bool help = false;
  bool version = false;
};

// Parses argv; throws std::invalid_argument with a message for the user. Connection settings
// given on the command line win over those of --ini (any TLS option over both TLS keys). An
// option's value follows it as the next argument or after '=' (--port=3307).
DumpArgs ParseDumpArgs(const std::vector<std::string>& args);
const char* DumpUsage();

// Settles the password from its sources, most explicit first: --password, --password-file,
// -p/--ask-password (asked on the terminal), MYSQL_PWD, and with --ini the account of Admin.ini.
// Throws std::runtime_error for a password file that is missing, empty or readable by others.
void ResolvePassword(DumpArgs& a, const char* environmentPassword);

// The --tables text (UTF-8) as names: split at ',' and ';' outside back quotes, so that a name
// between back quotes may hold either separator ("`a,b`") and a doubled back quote inside
// stands for one ("`x``y`" is x`y); each piece then read as the dump component reads one
// ([database.]name, each part bare or quoted). Empty pieces are dropped. Throws
// std::invalid_argument for a back quote that is never closed.
std::vector<dump::TObjectName> ParseTableList(std::string_view text);

}  // namespace tools
