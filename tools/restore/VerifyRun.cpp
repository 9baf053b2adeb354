/*
 * Proves a run folder by replaying it into a scratch database and comparing each table it reads
 * back with the row count and row digest the manifest recorded. The steps run in a fixed order:
 * check the folder, refuse on whole-run problems, create the tables from the source database's
 * definitions, replay, read back, then write each verdict into the manifest and the report. The
 * map found holds one verdict per table. A table that fails at any step gets its entry there and
 * is skipped by every later step.
 */
#include "tools/restore/VerifyRun.h"

#include <ctime>
#include <map>

#include "access/MyQuery.h"
#include "dump/RowDigest.h"
#include "runfiles/Manifest.h"
#include "runfiles/RunFolder.h"
#include "tools/restore/Restore.h"
#include "tools/restore/TableDigest.h"

namespace restore {
namespace {

runfiles::TableVerification Verification(bool ok, uint64_t rows, uint64_t digest, std::string detail) {
  // The verdict is stamped with the current local time. The digest is stored as hex, so failures
  // pass 0.
  return {runfiles::IsoLocalTime(std::time(nullptr)), ok, rows, dump::RowDigest::ToHex(digest), std::move(detail)};
}

std::string RefusalMessage(const std::vector<FolderProblem>& problems) {
  // With problems a.sql "missing" and b.sql "bad hash", the text ends "...verified: a.sql:
  // missing; b.sql: bad hash", since pop_back drops the last ';'.
  std::string text = "the folder is refused, nothing was verified:";
  for (const FolderProblem& p : problems) text += " " + p.file + ": " + p.message + ";";
  text.pop_back();
  return text;
}

}  // namespace

FolderRefused::FolderRefused(std::vector<FolderProblem> list)
    : std::runtime_error(RefusalMessage(list)), problems(std::move(list)) {}

bool VerifyReport::AllOk() const {
  // An empty report counts as all ok.
  for (const TableVerdict& t : tables)
    if (!t.ok) return false;
  return true;
}

VerifyReport VerifyRun(const ConnectionSettings& settings, const std::string& sourceDatabase,
                       const std::string& runFolder, unsigned threads, VerifyObserver& observer,
                       const std::atomic<bool>& cancel, std::shared_ptr<const sealed::PrivateKey> key) {
  observer.Step("checking the folder against its manifest");
  // Taken before key is moved into the check, because it decides at the end whether the manifest
  // is written back.
  const bool encryptedCopy = key != nullptr;
  CheckedFolder folder = CheckRunFolder(runFolder, threads, std::move(key));
  // Problems of the whole run stop everything before a scratch database exists. Per-table problems
  // only mark those tables as not verified.
  if (std::vector<FolderProblem> whole = RunProblems(folder); !whole.empty()) throw FolderRefused(std::move(whole));
  runfiles::Manifest& manifest = folder.manifest;
  std::map<std::string, runfiles::TableVerification> found;
  for (const FolderProblem& p : folder.problems)
    if (!p.table.empty()) found[p.table] = Verification(false, 0, 0, "not verified: " + p.message);

  VerifyReport report;
  {
    // The scratch database lives until the end of this block, so the read-back must happen inside
    // it.
    ScratchDatabase scratch(settings, sourceDatabase);
    report.scratchDatabase = scratch.Name();
    observer.Step("creating the tables in " + scratch.Name());
    std::vector<ReplayJob> jobs;
    {
      ConnectionSettings ddl = settings;
      ddl.charset = "utf8mb4";
      auto c = OpenConnection(ddl, scratch.Name());
      // Foreign key checks are off, so a table can be created while a table it references does not
      // yet exist.
      c->ExecSQL("SET foreign_key_checks = 0");
      for (ReplayJob& job : TableJobs(folder)) {
        try {
          db::TMyQuery show(c.get());
          // Field 1 of SHOW CREATE TABLE is the statement text. A table whose definition cannot be
          // read or created is kept out of the jobs.
          show.SetSQL("SHOW CREATE TABLE " + QuoteName(sourceDatabase) + "." + QuoteName(job.table));
          show.Open();
          c->ExecSQL(show.Fields(1).AsString());
          jobs.push_back(std::move(job));
        } catch (const std::exception& e) {
          found[job.table] = Verification(false, 0, 0, std::string("not verified: its definition: ") + e.what());
        }
      }
    }
    observer.Step("replaying the folder into " + scratch.Name());
    ConnectionSettings replay = settings;
    // Scripts are replayed in the character set the manifest records.
    replay.charset = manifest.charset;
    ReplayOptions options;
    options.threads = threads;
    // Only Restored results go on to the read-back. A refused or failed table gets its verdict
    // here, and a failed one keeps the row count the replay reported.
    for (const TableResult& r : ReplayTables(replay, scratch.Name(), jobs, options, observer, cancel))
      if (r.status == ReplayOutcome::Status::Refused)
        found[r.table] = Verification(false, 0, 0, "refused: " + r.message);
      else if (r.status != ReplayOutcome::Status::Restored)
        found[r.table] = Verification(false, r.rows, 0, "the replay failed: " + r.message);
    if (cancel.load()) throw std::runtime_error("the verification was stopped");

    observer.Step("reading the tables back");
    auto c = OpenConnection(replay, scratch.Name());
    for (const ReplayJob& job : jobs) {
      // Tables that already have a verdict failed earlier and are not read.
      if (found.count(job.table)) continue;
      if (cancel.load()) throw std::runtime_error("the verification was stopped");
      const runfiles::ManifestTable& t = *manifest.Find(job.table);
      try {
        const TableContent read = ReadTableContent(*c, job.table);
        const std::string digest = dump::RowDigest::ToHex(read.digest);
        std::string detail = "ok";
        // Rows are compared first, and the digest only when the counts agree. For example, 10 rows
        // written and 9 read reports the rows, not the values.
        if (read.rows != t.rows)
          detail =
              "rows: the backup wrote " + std::to_string(t.rows) + ", the replay gave " + std::to_string(read.rows);
        else if (digest != t.rowDigest)
          detail = "values: the row digest of the backup is " + t.rowDigest + ", the replay's is " + digest;
        found[job.table] = Verification(detail == "ok", read.rows, read.digest, detail);
      } catch (const std::exception& e) {
        found[job.table] = Verification(false, 0, 0, std::string("reading back failed: ") + e.what());
      }
    }
  }

  // Verdicts are applied in the manifest's order. Views, and tables without a verdict, keep what
  // the manifest already held.
  for (runfiles::ManifestTable& t : manifest.tables) {
    if (t.kind == runfiles::ObjectKind::View) continue;
    auto it = found.find(t.name);
    if (it == found.end()) continue;
    t.verification = it->second;
    report.tables.push_back({t.name, it->second.ok, it->second.detail});
  }
  // An encrypted copy's manifest is left as it was; its verdicts reach only the report.
  if (!encryptedCopy) runfiles::WriteManifest(runFolder, manifest);
  return report;
}

}  // namespace restore
