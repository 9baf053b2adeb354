#include "tools/restore/VerifyRun.h"

#include <ctime>
#include <map>
#include <random>

#include "access/Escape.h"
#include "access/MyQuery.h"
#include "dump/RowDigest.h"
#include "platform/CommandLine.h"
#include "runfiles/Manifest.h"
#include "runfiles/RunFolder.h"
#include "tools/restore/Restore.h"
#include "tools/restore/TableDigest.h"

namespace restore {
namespace {

// A name no other verification picks: the time, the process and a random part.
std::string NewScratchName() {
  const std::tm t = runfiles::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
  std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%04x", static_cast<unsigned>(random() & 0xFFFF));
  return std::string(kScratchPrefix) + stamp + "_" + std::to_string(platform::ProcessId()) + "_" + suffix;
}

// A literal of the text as the connection reads one (a leftover's name may be anybody's).
std::string Literal(db::TMyConnection& c, const std::string& text) {
  std::string literal;
  db::AppendQuotedLiteral(literal, text, !c.GetIConnection().session().noBackslashEscapes());
  return literal;
}

// Drops the scratch databases whose verification is gone (its lock is free).
void DropOrphans(db::TMyConnection& admin) {
  db::TMyQuery list(&admin);
  list.SetSQL(
      "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'tarvix!_verificar!_%' ESCAPE '!'");
  list.Open();
  std::vector<std::string> names;
  for (; !list.Eof(); list.Next()) names.push_back(list.Fields(0).AsString());
  list.Close();
  for (const std::string& name : names)
    if (QueryValue(admin, "SELECT IS_FREE_LOCK(" + Literal(admin, name) + ")") == "1")
      admin.ExecSQL("DROP DATABASE IF EXISTS " + QuoteName(name));
}

// Owns the scratch database: made and locked on construction, dropped on destruction.
class ScratchDatabase {
 public:
  ScratchDatabase(const ConnectionSettings& settings, const std::string& source)
      : settings_(settings), name_(NewScratchName()) {
    settings_.charset = "utf8mb4";
    admin_ = OpenConnection(settings_, "");
    if (QueryValue(*admin_, "SELECT GET_LOCK(" + Literal(*admin_, name_) + ", 0)") != "1")
      throw std::runtime_error("Cannot take the lock " + name_);
    DropOrphans(*admin_);
    db::TMyQuery defaults(admin_.get());
    defaults.SetSQL(
        "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME "
        "= :s");
    defaults.ParamByName("s").SetAsString(source);
    defaults.Open();
    if (defaults.Eof()) throw std::runtime_error("The source database " + source + " does not exist");
    const std::string create = "CREATE DATABASE " + QuoteName(name_) + " CHARACTER SET " +
                               defaults.Fields(0).AsString() + " COLLATE " + defaults.Fields(1).AsString();
    defaults.Close();
    admin_->ExecSQL(create);
    created_ = true;
  }
  ~ScratchDatabase() {
    if (!created_) return;
    const std::string drop = "DROP DATABASE IF EXISTS " + QuoteName(name_);
    try {
      admin_->ExecSQL(drop);
      return;
    } catch (const std::exception&) {}
    try {
      // The admin connection may have been lost while the replay ran.
      OpenConnection(settings_, "")->ExecSQL(drop);
    } catch (const std::exception&) {
      // The next verification drops it: its lock went with the lost connection.
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Name() const { return name_; }

 private:
  ConnectionSettings settings_;
  std::string name_;
  std::unique_ptr<db::TMyConnection> admin_;
  bool created_ = false;
};

runfiles::TableVerification Verification(bool ok, uint64_t rows, uint64_t digest, std::string detail) {
  return {runfiles::IsoLocalTime(std::time(nullptr)), ok, rows, dump::RowDigest::ToHex(digest), std::move(detail)};
}

}  // namespace

bool VerifyReport::AllOk() const {
  for (const TableVerdict& t : tables)
    if (!t.ok) return false;
  return true;
}

VerifyReport VerifyRun(const ConnectionSettings& settings, const std::string& sourceDatabase,
                       const std::string& runFolder, unsigned threads, VerifyObserver& observer,
                       const std::atomic<bool>& cancel) {
  observer.Step("checking the folder against its manifest");
  CheckedFolder folder = CheckRunFolder(runFolder, threads);
  runfiles::Manifest& manifest = folder.manifest;
  std::map<std::string, runfiles::TableVerification> found;
  for (const FolderProblem& p : folder.problems)
    if (!p.table.empty()) found[p.table] = Verification(false, 0, 0, "not verified: " + p.message);

  VerifyReport report;
  {
    ScratchDatabase scratch(settings, sourceDatabase);
    report.scratchDatabase = scratch.Name();
    observer.Step("creating the tables in " + scratch.Name());
    std::vector<ReplayJob> jobs;
    {
      ConnectionSettings ddl = settings;
      ddl.charset = "utf8mb4";
      auto c = OpenConnection(ddl, scratch.Name());
      c->ExecSQL("SET foreign_key_checks = 0");
      for (ReplayJob& job : TableJobs(folder)) {
        try {
          db::TMyQuery show(c.get());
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
    replay.charset = manifest.charset;
    ReplayOptions options;
    options.threads = threads;
    for (const TableResult& r : ReplayTables(replay, scratch.Name(), jobs, options, observer, cancel))
      if (r.status != ReplayOutcome::Status::Restored)
        found[r.table] = Verification(false, r.rows, 0, "the replay failed: " + r.message);
    if (cancel.load()) throw std::runtime_error("the verification was stopped");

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

  for (runfiles::ManifestTable& t : manifest.tables) {
    if (t.kind == runfiles::ObjectKind::View) continue;
    auto it = found.find(t.name);
    if (it == found.end()) continue;
    t.verification = it->second;
    report.tables.push_back({t.name, it->second.ok, it->second.detail});
  }
  runfiles::WriteManifest(runFolder, manifest);
  return report;
}

}  // namespace restore
