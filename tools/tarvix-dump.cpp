// tarvix-dump: one BackupToFile of the named tables, for scripts, tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "access/MyConnection.h"
#include "access/ServerSettings.h"
#include "dump/MyDump.h"
#include "platform/CommandLine.h"
#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "run/Snapshot.h"
#include "runfiles/StagedFile.h"
#include "tools/DumpArgs.h"
#include "tools/WholeDatabase.h"
#include "tools/args/ToolStart.h"

namespace {

// A regular file (or a new one) is written under a temporary name beside it and takes its name
// only when the script is whole, so a failed run leaves yesterday's script as it was and keeps
// its own partial text as ".incompleto". Anything else (a device, a pipe) is written directly.
void WriteScript(dump::TMyDump& d, const std::string& output) {
  std::error_code ec;
  const auto type = std::filesystem::status(platform::NativePath(output), ec).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
    d.BackupToFile(output);
    return;
  }
  const runfiles::StagedFile file(output);
  try {
    d.BackupToFile(file.TemporaryPath());
  } catch (const std::exception& e) {
    std::string message = e.what();
    try {
      if (const std::string kept = file.MarkIncomplete(); !kept.empty())
        message += " (partial script kept as " + kept + ")";
    } catch (const std::exception& rename) {
      message += std::string(" (") + rename.what() + ")";
    }
    throw std::runtime_error(message);
  }
  file.Commit();
}

// The summary's record of how the run's data crossed the network.
std::string EncryptionText(const db::TlsInfo& tls) { return tls.Encrypted() ? tls.version + " " + tls.cipher : "none"; }

int Run(const tools::DumpArgs& a) {
  if (!a.iniProblem.empty()) throw std::runtime_error(a.iniProblem);
  db::TMyConnection connection;
  db::ApplyServerSettings(a.connection.server, connection, a.connection.database);
  connection.Options.UseUnicode = a.useUnicode;
  connection.Options.Charset = a.charset;
  connection.SetCheckBackslashes(a.checkBackslashes);

  dump::TMyDump d;
  d.SetSettings(a.settings);
  d.SetConnection(&connection);
  if (a.all) {
    try {
      connection.Open();
    } catch (const std::exception& e) {
      tools::TellRunNotStarted(a, e);
      throw;
    }
    const std::string encryption = EncryptionText(connection.Encryption());
    const int status = tools::BackupWholeDatabase(a, connection, d);
    std::printf("encryption: %s\n", encryption.c_str());
    return status;
  }
  d.SetTableObjects(a.tableList);
  if (a.progress)
    d.OnBackupProgress = [](dump::TDADump*, const std::u16string& name, int32_t num, int32_t count, int32_t percent) {
      std::fprintf(stderr, "progress\t%s\t%d\t%d\t%d\n", platform::Utf16ToUtf8(name).c_str(), num, count, percent);
    };
  // A wrong password or server must fail before anything is written.
  connection.Open();
  // The tables' counts and rows come from one snapshot, so that a count that differs from the
  // rows read is a fault and not a concurrent change.
  run::Snapshot snapshot(connection, run::Snapshot::ReadPoint::No);
  WriteScript(d, a.output);
  snapshot.End();
  for (const std::string& w : d.Warnings) std::fprintf(stderr, "tarvix-dump: warning: %s\n", w.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::DumpArgs args;
  if (const std::optional<int> status = tools::StartTool("tarvix-dump", argc, argv, tools::ParseDumpArgs, args))
    return *status;
  try {
    tools::ResolvePassword(args.connection, std::getenv("MYSQL_PWD"));
  } catch (const std::exception& e) {
    std::cerr << "tarvix-dump: " << e.what() << "\n";
    return 2;
  }
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::cerr << "tarvix-dump: " << e.what() << "\n";
    return 1;
  }
}
