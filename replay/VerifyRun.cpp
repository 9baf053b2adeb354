/*
 * Verifies a run folder by replaying it into a scratch database and comparing each table's row
 * count and row digest with those in the manifest. The folder is first checked against its
 * manifest. Table definitions come from the run's own structure, or otherwise from SHOW CREATE
 * TABLE in a named source database. Each table's verdict goes into one map keyed by table name,
 * and any earlier entry (a folder problem, a definition that was not created, a failed replay)
 * makes the later stages skip that table. At the end the verdicts go into the manifest's tables,
 * and the manifest is written back unless the folder is an encrypted copy.
 */
#include "replay/VerifyRun.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "access/MyQuery.h"
#include "dump/RowDigest.h"
#include "platform/NativePath.h"
#include "replay/CreateStructure.h"
#include "replay/Restore.h"
#include "replay/StructureScript.h"
#include "replay/TableDigest.h"
#include "runfiles/Manifest.h"
#include "runfiles/RunFolder.h"
#include "runfiles/StructureManifest.h"

namespace restore {
namespace {

// Each verdict is stamped with the current local time and stores its digest as hex; checks that
// fail early pass rows and digest 0.
runfiles::TableVerification Verification(bool ok, uint64_t rows, uint64_t digest, std::string detail) {
  return {runfiles::IsoLocalTime(std::time(nullptr)), ok, rows, dump::RowDigest::ToHex(digest), std::move(detail)};
}

std::string RefusalMessage(const std::vector<FolderProblem>& problems) {
  std::string text = "the folder is refused, nothing was verified:";
  for (const FolderProblem& p : problems) text += " " + p.file + ": " + p.message + ";";
  // Each problem ends in ';', and pop_back drops the last one.
  text.pop_back();
  return text;
}

}  // namespace

FolderRefused::FolderRefused(std::vector<FolderProblem> list)
    : std::runtime_error(RefusalMessage(list)), problems(std::move(list)) {}

// Every table verdict must be ok and no structure object may have failed; an empty table list with
// no structure failures counts as ok.
bool VerifyReport::AllOk() const {
  for (const TableVerdict& t : tables)
    if (!t.ok) return false;
  return structureFailures.empty();
}

VerifyReport VerifyRun(const ConnectionSettings& settings, const std::string& sourceDatabase,
                       const std::string& runFolder, unsigned threads, VerifyObserver& observer,
                       const std::atomic<bool>& cancel, Definitions from,
                       std::shared_ptr<const sealed::PrivateKey> key) {
  observer.Step("checking the folder against its manifest");
  const bool encryptedCopy = key != nullptr;
  CheckedFolder folder = CheckRunFolder(runFolder, threads, std::move(key));
  // Problems of the whole folder refuse it outright. Problems tied to one table only mark that
  // table not verified, and the found check keeps it out of the readback.
  if (std::vector<FolderProblem> whole = RunProblems(folder); !whole.empty()) throw FolderRefused(std::move(whole));
  runfiles::Manifest& manifest = folder.manifest;
  std::map<std::string, runfiles::TableVerification> found;
  for (const FolderProblem& p : folder.problems)
    if (!p.table.empty()) found[p.table] = Verification(false, 0, 0, "not verified: " + p.message);

  VerifyReport report;
  // An encrypted copy made before copies carried the structure files is proven against the source.
  std::error_code e;
  // This is the non-throwing overload: an error while asking reads as having no structure folder.
  const bool copyWithoutStructure =
      encryptedCopy &&
      !std::filesystem::is_directory(platform::NativePath(InFolder(runFolder, runfiles::kStructureFolderName)), e);
  // The run's definitions are used only when they were asked for, the manifest carries structure
  // JSON, and the copy has its structure folder; otherwise a source database must be named.
  report.fromRun = from == Definitions::RunWhenRecorded && !manifest.structureJson.empty() && !copyWithoutStructure;
  if (!report.fromRun && sourceDatabase.empty())
    throw std::runtime_error(runFolder +
                             (copyWithoutStructure
                                  ? ": the copy holds no structure (copies made before copies carried it): "
                                  : ": the run holds no structure (it was made before runs recorded it): ") +
                             "--database SOURCE names the database whose tables to verify it against");
  std::vector<StructureStatement> statements;
  runfiles::StructureManifest structure;
  if (report.fromRun) {
    try {
      statements = ReadStructure(runFolder, manifest, folder.key.get());
    } catch (const StructureRefused& e) {
      throw FolderRefused(e.problems);
    }
    structure = runfiles::ParseStructure(manifest.structureJson, runFolder);
  }
  {
    // The inner block bounds the scratch database object's lifetime, which ends before the
    // manifest is written.
    std::unique_ptr<ScratchDatabase> made =
        report.fromRun ? std::make_unique<ScratchDatabase>(settings, structure.characterSet, structure.collation)
                       : std::make_unique<ScratchDatabase>(settings, sourceDatabase);
    ScratchDatabase& scratch = *made;
    report.scratchDatabase = scratch.Name();
    observer.Step("creating the tables in " + scratch.Name());
    std::vector<ReplayJob> jobs;
    std::unique_ptr<StructureBuilder> builder;
    StructureOutcome built;
    if (report.fromRun) {
      // Never an event that runs: the scratch database is the real server's.
      builder = std::make_unique<StructureBuilder>(settings, scratch.Name(), std::move(statements),
                                                   StructureOptions{false, false});
      builder->CreateDatabaseAndTables(structure.characterSet, structure.collation, built);
      // Only the tables the server actually created in the scratch database are replayed. Any
      // other table takes its reason from the built.failed entry that starts with "table NAME: ".
      std::set<std::string> created;
      {
        auto c = OpenConnection(settings, scratch.Name());
        db::TMyQuery q(c.get());
        q.SetSQL("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
        q.Open();
        for (; !q.Eof(); q.Next()) created.insert(q.Fields(0).AsString());
      }
      for (ReplayJob& job : TableJobs(folder)) {
        if (created.count(job.table)) {
          jobs.push_back(std::move(job));
          continue;
        }
        std::string why = "not verified: the run's definition of the table was not created";
        for (const std::string& f : built.failed)
          if (f.rfind("table " + job.table + ": ", 0) == 0) why += ": " + f.substr(7 + job.table.size());
        found[job.table] = Verification(false, 0, 0, why);
      }
    } else {
      // The definitions are read and run in utf8mb4 rather than the run's character set.
      // Foreign-key checks are off so that a table can be created before the tables it refers to.
      ConnectionSettings ddl = settings;
      ddl.charset = "utf8mb4";
      auto c = OpenConnection(ddl, scratch.Name());
      c->ExecSQL("SET foreign_key_checks = 0");
      for (ReplayJob& job : TableJobs(folder)) {
        try {
          db::TMyQuery show(c.get());
          // The source table's definition runs in the scratch database, the connection's default;
          // a failure marks only that table.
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
    // The replay sessions take the character set recorded in the manifest.
    replay.charset = manifest.charset;
    ReplayOptions options;
    options.threads = threads;
    // Only tables that were not Restored get an entry here: a refused one keeps rows 0, and a
    // failed one keeps the rows its outcome reported.
    for (const TableResult& r : ReplayTables(replay, scratch.Name(), jobs, options, observer, cancel))
      if (r.status == ReplayOutcome::Status::Refused)
        found[r.table] = Verification(false, 0, 0, "refused: " + r.message);
      else if (r.status != ReplayOutcome::Status::Restored)
        found[r.table] = Verification(false, r.rows, 0, "the replay failed: " + r.message);
    // A cancel stops the run before any readback or manifest write.
    if (cancel.load()) throw std::runtime_error("the verification was stopped");
    // Views, routines, triggers and events are created only after the rows are in, and only from
    // the run's structure. Their failures make AllOk false.
    if (builder) {
      observer.Step("creating the run's views, routines, triggers and events (disabled)");
      builder->CreateObjects(built);
      report.structureFailures = built.failed;
    }

    observer.Step("reading the tables back");
    auto c = OpenConnection(replay, scratch.Name());
    for (const ReplayJob& job : jobs) {
      if (found.count(job.table)) continue;
      if (cancel.load()) throw std::runtime_error("the verification was stopped");
      const runfiles::ManifestTable& t = *manifest.Find(job.table);
      try {
        const TableContent read = ReadTableContent(*c, job.table);
        const std::string digest = dump::RowDigest::ToHex(read.digest);
        std::string detail = "ok";
        // Row counts are compared first, and the hex digests only when the counts match, so the
        // detail names only the first difference.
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

  // Views get no verdict. Tables with no entry in found keep whatever verification they already
  // had, and the report lists tables in manifest order.
  for (runfiles::ManifestTable& t : manifest.tables) {
    if (t.kind == runfiles::ObjectKind::View) continue;
    auto it = found.find(t.name);
    if (it == found.end()) continue;
    t.verification = it->second;
    report.tables.push_back({t.name, it->second.ok, it->second.detail});
  }
  // An encrypted copy's manifest is never rewritten; only the returned report carries its
  // verdicts.
  if (!encryptedCopy) runfiles::WriteManifest(runFolder, manifest);
  return report;
}

}  // namespace restore
