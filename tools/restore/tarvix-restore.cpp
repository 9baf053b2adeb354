// tarvix-restore: replays a run folder (checked against its manifest) or one script into a
// database, or (--verify) proves a run folder in a scratch database.
#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "copies/RemoteSettings.h"
#include "platform/CommandLine.h"
#include "replay/Restore.h"
#include "replay/VerifyRun.h"
#include "sealed/Keys.h"
#include "tools/args/ToolStart.h"
#include "tools/restore/PointCommand.h"
#include "tools/restore/ProgressDisplay.h"
#include "tools/restore/RemoteCopy.h"
#include "tools/restore/RestoreArgs.h"

namespace {

// Set by a stop request (Ctrl-C, SIGTERM, a closing console): the work stops at the next
// statement, puts back the tables it was replaying and drops the scratch database.
std::atomic<bool> stopRequested{false};

// Registered as the stop handler in main. It only sets the flag that the restore, verify and point
// commands poll.
void RequestStop() { stopRequested.store(true); }

std::shared_ptr<const sealed::PrivateKey> CopyKey(const restore::RestoreArgs& a) {
  // No key file means a plain copy and a null key. Otherwise the key is read once and shared by
  // the calls that take it.
  if (a.keyFile.empty()) return nullptr;
  return std::make_shared<const sealed::PrivateKey>(sealed::ReadPrivateKeyFile(a.keyFile));
}

void PrintProblems(const std::vector<restore::FolderProblem>& problems) {
  for (const restore::FolderProblem& p : problems)
    std::fprintf(stderr, "tarvix-restore: %s: %s\n", p.file.c_str(), p.message.c_str());
}

int Restore(const restore::RestoreArgs& a) {
  restore::RestoreRequest request;
  request.settings = a.settings;
  request.database = a.database;
  request.target = a.target;
  request.options.threads = a.threads;
  request.options.truncate = a.truncate;
  // Joined inserts and LOAD DATA stay on unless their arguments switch them off.
  request.options.joinInserts = !a.oneRow;
  request.options.loadData = !a.noLoadData;
  request.force = a.force;
  request.create = a.create;
  request.structure.keepDefiners = a.keepDefiners;
  request.key = CopyKey(a);
  restore::ProgressDisplay display(stderr);
  const restore::RestoreReport report = restore::Restore(request, display, stopRequested);
  // The progress line is cleared before any report text, so the two never share a line.
  display.Clear();
  PrintProblems(report.problems);
  // A refusal means nothing was replayed, so no counts follow. The message says whether a single
  // script or the folder was refused.
  if (report.refused) {
    if (report.singleScript)
      std::fprintf(stderr, "tarvix-restore: refused: the script is not one to replay; nothing was replayed\n");
    else
      std::fprintf(stderr,
                   "tarvix-restore: refused: the folder does not match its manifest; nothing was replayed "
                   "(--force replays the whole scripts and reports the rest)\n");
    return 1;
  }
  // Every status other than Restored and Refused counts as failed. Rows are summed over all
  // results, failed ones included.
  size_t restored = 0, refused = 0, failed = 0;
  uint64_t rows = 0;
  for (const restore::TableResult& r : report.results) {
    rows += r.rows;
    if (r.status == restore::ReplayOutcome::Status::Restored)
      ++restored;
    else if (r.status == restore::ReplayOutcome::Status::Refused)
      ++refused;
    else
      ++failed;
  }
  std::printf(
      "tables restored: %zu, refused: %zu, failed: %zu, not replayed (problems): %zu, views skipped: %zu, rows: %llu\n",
      restored, refused, failed, report.problems.size(), report.views, static_cast<unsigned long long>(rows));
  // Only tables that were not restored are listed, each with its status text and message.
  for (const restore::TableResult& r : report.results)
    if (r.status != restore::ReplayOutcome::Status::Restored)
      std::printf("%s: %s: %s\n", restore::StatusText(r.status), r.table.c_str(), r.message.c_str());
  // The structure summary is printed only when objects were asked to be created.
  if (a.create) {
    const restore::StructureOutcome& s = report.structure;
    std::printf("structure: %zu objects created, %zu failed%s\n", s.created, s.failed.size(),
                s.databaseCreated ? " (database created)" : "");
    for (const std::string& w : s.warnings) std::printf("warning: %s\n", w.c_str());
    for (const std::string& r : s.rewritten) std::printf("definer rewritten to the restoring account: %s\n", r.c_str());
    for (const std::string& f : s.failed) std::printf("failed: %s\n", f.c_str());
  }
  // The exit status is 1 unless every table was restored.
  return report.AllRestored() ? 0 : 1;
}

// Only a refused folder is handled here. Any other exception reaches main and ends with status 1.
int Verify(const restore::RestoreArgs& a) {
  restore::ProgressDisplay display(stderr);
  restore::VerifyReport report;
  try {
    // When a database is given, definitions come from it; otherwise they come from the run as
    // recorded.
    report = restore::VerifyRun(
        a.settings, a.database, a.target, a.threads, display, stopRequested,
        a.databaseGiven ? restore::Definitions::SourceDatabase : restore::Definitions::RunWhenRecorded, CopyKey(a));
  } catch (const restore::FolderRefused& e) {
    display.Clear();
    PrintProblems(e.problems);
    std::fprintf(stderr, "tarvix-restore: refused: the folder is not a whole run; nothing was verified\n");
    return 1;
  }
  display.Clear();
  // One line per table with its detail, which reads "ok" for a pass.
  for (const restore::TableVerdict& t : report.tables) std::printf("%s: %s\n", t.table.c_str(), t.detail.c_str());
  for (const std::string& f : report.structureFailures) std::printf("structure: not created: %s\n", f.c_str());
  std::printf("definitions: %s\n", report.fromRun ? "the run's own structure" : ("database " + a.database).c_str());
  std::printf("verification %s (scratch database %s, dropped)\n", report.AllOk() ? "passed" : "FAILED",
              report.scratchDatabase.c_str());
  // With a key, the verdicts are not written into the copy, and the user is told so.
  if (!a.keyFile.empty()) std::printf("the result is not written into the encrypted copy\n");
  return report.AllOk() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  restore::RestoreArgs args;
  // When StartTool returns a status, the run ends there, before any work begins or the stop
  // handler is set.
  if (const std::optional<int> status = tools::StartTool("tarvix-restore", argc, argv, restore::ParseRestoreArgs, args))
    return *status;
  platform::CallOnStopRequest(RequestStop);
  try {
    // Listing transactions, then the archive command, take priority over restore and verify.
    if (!args.listTransactions.empty()) return restore::ListTransactionsCommand(args);
    if (!args.archive.empty()) return restore::PointCommand(args, stopRequested);
    // A copy at S3 or SFTP is fetched whole and checked first, then read as a local one.
    std::optional<restore::RemoteCopy> remote;
    // remote stays alive through the Restore or Verify call below, because args.target then names
    // its local folder.
    if (copies::IsRemoteName(args.target)) {
      remote.emplace(args.target, args.remote, !args.keyFile.empty());
      args.target = remote->Folder();
    }
    return args.verify ? Verify(args) : Restore(args);
  } catch (const std::exception& e) {
    std::cerr << "tarvix-restore: " << e.what() << "\n";
    return 1;
  }
}
