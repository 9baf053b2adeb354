#pragma once
// The command line of tarvix-dump.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/AlertSettings.h"
#include "dump/DumpSettings.h"
#include "dump/MySQLInfo.h"
#include "run/AdminSettings.h"
#include "tools/args/ConnectionArgs.h"
#include "tools/copy/CopyArgs.h"

namespace tools {

struct DumpArgs {
  ConnectionArgs connection;                 // server, account, database, TLS, --ini
  std::string tables;                        // --tables as given
  std::vector<dump::TObjectName> tableList;  // --tables parsed by ParseTableList
  std::string output;
  bool progress = false;

  // The backup's settings, changed by the script options.
  dump::TDumpSettings settings = dump::BackupDumpSettings();
  std::string charset;
  bool useUnicode = false;
  bool checkBackslashes = false;

  std::string iniProblem;  // what makes the --ini file unusable (refused when the run starts)
  bool all = false;        // every table and view of the database into a new run folder
  std::string outputDir;   // where --all creates its run folder
  int keep = 0;            // --keep N: complete runs kept below outputDir after a complete run
  bool verify = false;     // --verify: prove the run restorable in a scratch database
  // --all: the most connections that read at once, inside one snapshot; fewer where this
  // machine's cores cannot feed them, unless exactThreads.
  int threads = static_cast<int>(run::kDefaultMostReaders);
  bool exactThreads = false;
  bool compress = false;  // --all: scripts stored as .sql.zst
  // --all: who is told how the run went ([ALERTAS] of --ini, each option given here winning)
  alerts::AlertSettings alerts;
  CopyArgs copy;  // --all: copies of a complete (and verified) run off the machine

  bool help = false;  // --help or --version: print helpText and end
  std::string helpText;
};

// Parses the arguments (as after the program's name); throws std::invalid_argument with a
// message for the user. Connection settings given on the command line win over those of --ini
// (any TLS option over both TLS keys). An option's value follows it as the next argument or
// after '=' (--port=3307).
DumpArgs ParseDumpArgs(const std::vector<std::string>& args);

// The --tables text (UTF-8) as names: split at ',' and ';' outside back quotes, so that a name
// between back quotes may hold either separator ("`a,b`") and a doubled back quote inside
// stands for one ("`x``y`" is x`y); each piece then read as the dump component reads one
// ([database.]name, each part bare or quoted). Empty pieces are dropped. Throws
// std::invalid_argument for a back quote that is never closed.
std::vector<dump::TObjectName> ParseTableList(std::string_view text);

}  // namespace tools
