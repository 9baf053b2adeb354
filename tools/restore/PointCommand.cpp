/*
 * Turns tarvix-restore's parsed arguments into a point-in-time request, runs RestoreToPoint with a
 * progress display, and prints its report. With --verify, two callbacks place the run in a scratch
 * database. The first creates that database from the run's structure manifest. The second reads
 * each table back against the manifest. The scratch object lives in PointCommand so both callbacks
 * and the final listing share it. ListTransactionsCommand reads the archive only and prints each
 * transaction's time, GTID, start position and per-table counts.
 */
#include "tools/restore/PointCommand.h"

#include <cstdio>
#include <memory>

#include "dump/RowDigest.h"
#include "replay/PointRestore.h"
#include "replay/ScratchDatabase.h"
#include "replay/TableDigest.h"
#include "runfiles/Manifest.h"
#include "runfiles/StructureManifest.h"
#include "tools/restore/ProgressDisplay.h"

namespace restore {
namespace {

// --until takes precedence, then --until-gtid, otherwise --until-position; ParseRestoreArgs allows
// at most one of them. An unparsable value gives nullopt, which PointCommand reports with exit
// status 2.
std::optional<RestorePoint> PointOf(const RestoreArgs& a) {
  RestorePoint p;
  if (!a.until.empty()) {
    const std::optional<std::time_t> t = ParseLocalTime(a.until);
    if (!t) return std::nullopt;
    p.kind = RestorePoint::Kind::Time;
    p.time = *t;
  } else if (!a.untilGtid.empty()) {
    const std::optional<binlog::Gtid> g = binlog::ParseGtid(a.untilGtid);
    if (!g) return std::nullopt;
    p.kind = RestorePoint::Kind::Gtid;
    p.gtid = *g;
  } else {
    const std::optional<binlog::Position> at = ParseLogPosition(a.untilPosition);
    if (!at) return std::nullopt;
    p.kind = RestorePoint::Kind::Position;
    p.position = *at;
  }
  return p;
}

// Formats a log position as FILE:POS, for example "mysql-bin.000042:1234".
std::string Where(const binlog::Position& p) { return p.file + ":" + std::to_string(p.position); }

// The run's tables read back against its manifest, before the log goes on from it.
std::string CheckRun(db::TMyConnection& c, const runfiles::Manifest& m) {
  // Views are skipped since they hold no rows of their own. The first table whose row count or hex
  // digest differs from the manifest ends the check with a message; an empty string means every
  // table matched.
  for (const runfiles::ManifestTable& t : m.tables) {
    if (t.kind == runfiles::ObjectKind::View) continue;
    const TableContent read = ReadTableContent(c, t.name);
    if (read.rows != t.rows || dump::RowDigest::ToHex(read.digest) != t.rowDigest)
      return "the run's table " + t.name + " came back with " + std::to_string(read.rows) + " rows (digest " +
             dump::RowDigest::ToHex(read.digest) + "), its manifest says " + std::to_string(t.rows) + " (" +
             t.rowDigest + ")";
  }
  return {};
}

void PrintReport(const PointReport& r, const RestorePoint& point) {
  // tables counts only Restored results, while rows sums the rows of every result, failed ones
  // included.
  size_t tables = 0;
  uint64_t rows = 0;
  for (const TableResult& t : r.restore.results) {
    tables += t.status == ReplayOutcome::Status::Restored;
    rows += t.rows;
  }
  std::printf("run: %s (database %s) restored into %s: %zu tables, %llu rows\n", r.run.c_str(),
              r.sourceDatabase.c_str(), r.database.c_str(), tables, static_cast<unsigned long long>(rows));
  for (const TableResult& t : r.restore.results)
    if (t.status != ReplayOutcome::Status::Restored)
      std::printf("%s: %s: %s\n", StatusText(t.status), t.table.c_str(), t.message.c_str());
  for (const FolderProblem& p : r.restore.problems) std::printf("problem: %s: %s\n", p.file.c_str(), p.message.c_str());
  for (const std::string& f : r.restore.structure.failed) std::printf("structure: not created: %s\n", f.c_str());
  // When anything failed, the report stops after the failures and problems; the log-replay details
  // are printed only for a whole restore.
  if (!r.restore.AllRestored()) return;
  for (const std::string& t : r.inexact)
    std::printf(
        "warning: %s has no transactions, so the run's snapshot did not hold it still: the replay from the "
        "run's point may repeat or miss changes of it\n",
        t.c_str());
  std::printf("log replayed: %s to %s\nthe server's binary log: %s\n", Where(r.from).c_str(), Where(r.to).c_str(),
              r.logNote.c_str());
  std::printf("transactions applied: %zu; of other databases, left alone: %zu\n", r.applied.transactions,
              r.otherTransactions);
  for (const std::string& n : r.notReplayed) std::printf("not replayed (server-wide): %s\n", n.c_str());
  if (r.applied.any)
    std::printf("last applied: %s, committed %s, ending at %s\n", r.applied.gtid.Text().c_str(),
                runfiles::LocalDateTime(r.applied.stamp).c_str(), Where(r.applied.end).c_str());
  // With --until, transactions stamped in the point's own second are left out, because the log's
  // stamps carry whole seconds; they are listed by GTID so the user can include one through
  // --until-gtid.
  if (!r.sameSecond.empty()) {
    std::printf("left out: %zu transactions committed in the second %s itself (the log stamps whole seconds):",
                r.sameSecond.size(), point.Text().c_str());
    for (const LeftOut& l : r.sameSecond) std::printf(" %s", l.gtid.Text().c_str());
    std::printf("\n  --list-transactions shows them; --until-gtid G applies up to and including G\n");
  }
  if (!r.stopped.empty())
    std::printf("STOPPED: %s; the database stands as of the last transaction applied\n", r.stopped.c_str());
  else
    std::printf("point reached: %s\n", point.Text().c_str());
}

}  // namespace

int PointCommand(const RestoreArgs& a, const std::atomic<bool>& stop) {
  const std::optional<RestorePoint> point = PointOf(a);
  if (!point) {
    std::fprintf(stderr,
                 "tarvix-restore: the point is not one: --until \"YYYY-MM-DD HH:MM:SS\", --until-gtid 0-1-55, "
                 "--until-position mysql-bin.000042:1234\n");
    return 2;
  }
  PointRequest request;
  request.settings = a.settings;
  request.database = a.database;
  request.runs = a.target;
  request.archive = a.archive;
  request.point = *point;
  request.options.threads = a.threads;
  request.options.truncate = a.truncate;
  // A verification always creates the structure, since the scratch database starts empty.
  request.create = a.create || a.verify;
  request.structure.keepDefiners = a.keepDefiners;
  request.logReplay = a.logReplay;
  // Declared outside the callbacks, which capture it by reference, so the database made in
  // chooseDatabase is still there for afterRun and for the listing after the restore.
  std::unique_ptr<ScratchDatabase> scratch;
  if (a.verify) {
    if (a.databaseGiven) request.sourceDatabase = a.database;
    // Never an event that runs: the scratch database is the real server's.
    request.structure.enableEvents = false;
    request.chooseDatabase = [&](const runfiles::Manifest& m) {
      const runfiles::StructureManifest s = runfiles::ParseStructure(m.structureJson, a.target);
      // The scratch database takes the character set and collation that the run's structure
      // manifest records.
      scratch = std::make_unique<ScratchDatabase>(a.settings, s.characterSet, s.collation);
      return scratch->Name();
    };
    request.afterRun = [&](const RestoreReport&, const runfiles::Manifest& m) {
      ConnectionSettings s = a.settings;
      // The read-back connection uses the character set that the run's manifest records.
      s.charset = m.charset;
      return CheckRun(*OpenConnection(s, scratch->Name()), m);
    };
  }
  ProgressDisplay display(stderr);
  PointReport report;
  try {
    report = RestoreToPoint(request, display, stop);
  } catch (const PointRefused& e) {
    // The progress line is cleared before any message, so the two do not share one terminal line.
    display.Clear();
    std::fprintf(stderr, "tarvix-restore: refused: %s; nothing was restored\n", e.what());
    return 1;
  }
  display.Clear();
  PrintReport(report, *point);
  if (a.verify) {
    // After a verified point, every table of the scratch database is listed with rows and digest;
    // the marker table that identifies a scratch database is skipped.
    if (report.Ok()) {
      auto c = OpenConnection(a.settings, scratch->Name());
      for (const std::string& table : c->GetTableNames()) {
        if (table == kScratchMarkerTable) continue;
        try {
          const TableContent t = ReadTableContent(*c, table);
          std::printf("%s: %llu rows, digest %s\n", table.c_str(), static_cast<unsigned long long>(t.rows),
                      dump::RowDigest::ToHex(t.digest).c_str());
        } catch (const std::exception&) {
          // A view: no rows of its own.
        }
      }
    }
    std::printf("verification of the point %s (scratch database %s, dropped)\n", report.Ok() ? "passed" : "FAILED",
                report.database.c_str());
  }
  return report.Ok() ? 0 : 1;
}

int ListTransactionsCommand(const RestoreArgs& a) {
  // ParseRestoreArgs requires exactly two values for --list-transactions, so both indexes exist.
  const std::optional<std::time_t> from = ParseLocalTime(a.listTransactions[0]);
  const std::optional<std::time_t> to = ParseLocalTime(a.listTransactions[1]);
  if (!from || !to) {
    std::fprintf(stderr, "tarvix-restore: --list-transactions FROM TO, each \"YYYY-MM-DD HH:MM:SS\"\n");
    return 2;
  }
  std::string broken;
  const std::vector<ListedTransaction> list = ListTransactions(a.archive, *from, *to, broken);
  for (const ListedTransaction& t : list) {
    std::printf("%s  %-16s %s:%llu\n", runfiles::LocalDateTime(t.stamp).c_str(), t.gtid.Text().c_str(),
                t.start.file.c_str(), static_cast<unsigned long long>(t.start.position));
    // An unknown count prints as "?".
    auto count = [](const std::optional<uint64_t>& n) { return n ? std::to_string(*n) : std::string("?"); };
    for (const auto& [table, c] : t.summary.tables) {
      std::printf("    %s:", table.c_str());
      // A count is printed when it is unknown or nonzero, and a zero is omitted. For example
      // inserted 3, updated 0 and deleted unknown prints " 3 inserted ? deleted".
      if (!c.inserted || *c.inserted) std::printf(" %s inserted", count(c.inserted).c_str());
      if (!c.updated || *c.updated) std::printf(" %s updated", count(c.updated).c_str());
      if (!c.deleted || *c.deleted) std::printf(" %s deleted", count(c.deleted).c_str());
      std::printf("\n");
    }
    for (const std::string& s : t.summary.statements) std::printf("    %s\n", Excerpt80(s).c_str());
  }
  std::printf("%zu transactions from %s to %s\n", list.size(), runfiles::LocalDateTime(*from).c_str(),
              runfiles::LocalDateTime(*to).c_str());
  if (!broken.empty()) std::printf("the archived log breaks: %s\n", broken.c_str());
  // A break in the archived log yields exit status 1, even though the transactions found are still
  // listed.
  return broken.empty() ? 0 : 1;
}

}  // namespace restore
