#pragma once
// The command line of tarvix-restore.
#include <string>
#include <vector>

#include "copies/RemoteSettings.h"
#include "replay/ConnectionSettings.h"

namespace restore {

struct RestoreArgs {
  ConnectionSettings settings;
  std::string database;           // the target; with --verify the source database
  std::string target;             // run folder or script, or a copy's run at s3:// or sftp://
  copies::RemoteSettings remote;  // how such a copy is reached
  unsigned threads = 0;           // 0: one per core
  bool truncate = false;
  bool force = false;
  bool verify = false;
  bool databaseGiven = false;  // --database on the command line (with --verify: its definitions)
  bool create = false;         // create the database and its structure from the run
  bool keepDefiners = false;   // with create: keep the recorded DEFINER clauses
  std::string keyFile;         // --key: the private key of an encrypted copy
  bool oneRow = false;         // send every line as it stands (for comparison and diagnosis)
  bool noLoadData = false;     // INSERTs only, no LOAD DATA LOCAL INFILE (for comparison and locked-down servers)
  // A point in time: the folder holding the runs is `target`.
  std::string archive;  // --archive: the capture's archive of the binary log
  std::string until, untilGtid, untilPosition;
  std::vector<std::string> listTransactions;  // FROM and TO
  bool logReplay = false;
  bool help = false;  // also for --version: helpText is then the version line
  std::string helpText;
};

// Throws std::invalid_argument with a message for the user (exit status 2).
RestoreArgs ParseRestoreArgs(const std::vector<std::string>& args);

}  // namespace restore
