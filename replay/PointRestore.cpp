/*
 * Restores a database to a chosen point by combining a complete backup run with the archived
 * binary log. Candidates gathers complete runs whose manifest records a point in a file the
 * archive holds, sorted by that point, and SourceDatabase keeps the runs of one database.
 * PointScan reads the log once to find where the replay stops and from which run it can be
 * reached; ChooseRun takes the newest run at or before that stop. RestoreToPoint then restores
 * that run, and Replay sends the transactions from the run's point up to the stop through a
 * LogApplier.
 */
#include "replay/PointRestore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/LocalTime.h"
#include "platform/NativePath.h"
#include "run/Retention.h"
#include "runfiles/BinlogPoint.h"
#include "runfiles/Manifest.h"

namespace restore {
namespace {

// Transactions looked at past the stop, for those of the same second.
constexpr size_t kSameSecondLookAhead = 10000;

struct Candidate {
  std::string path;
  runfiles::Manifest manifest;
  runfiles::BinlogPoint point;
  // Zero when the manifest's start time cannot be parsed.
  std::time_t started = 0;
  size_t file = 0;  // the point's file, by its place in the archive
};

// Places in the log, comparable across files by the archive's order.
struct Place {
  size_t file = 0;
  uint64_t position = 0;
  // Members compare in order, file first, so a place in a later file is greater whatever its
  // position.
  auto operator<=>(const Place&) const = default;
};

size_t FileIndex(const binlog::ArchiveReader& reader, const std::string& name) {
  const auto& files = reader.Files();
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].name == name) return i;
  return files.size();  // a file the capture began after the index was written: the newest
}

Place PlaceOf(const binlog::ArchiveReader& reader, const binlog::Position& p) {
  return {FileIndex(reader, p.file), p.position};
}

std::string Where(const binlog::Position& p) { return p.file + ":" + std::to_string(p.position); }

std::vector<Candidate> Candidates(const std::string& runs, const binlog::ArchiveReader& reader, size_t& ignored) {
  std::vector<std::string> folders;
  std::error_code e;
  // runs may be one run folder, when a manifest stands there, or a folder of runs, of which only
  // those listed Complete are taken.
  if (std::filesystem::exists(platform::NativePath(runfiles::ManifestPath(runs)), e)) {
    folders.push_back(runs);
  } else {
    for (const run::RunFolderEntry& r : run::ListRunFolders(runs))
      if (r.state == run::RunState::Complete) folders.push_back(r.path);
  }
  std::vector<Candidate> out;
  for (const std::string& path : folders) {
    Candidate c;
    c.path = path;
    try {
      c.manifest = runfiles::ReadManifest(path);
    } catch (const std::exception&) {
      ++ignored;  // a manifest that cannot be read makes no starting point
      continue;
    }
    const std::optional<runfiles::BinlogPoint> point = runfiles::ParseBinlogPoint(c.manifest.binlogJson);
    // A run is a starting point only when complete, its point parses, logging was on and the
    // archive holds the point's file.
    if (c.manifest.status != runfiles::RunStatus::Complete || !point || point->logging != runfiles::BinlogLogging::On ||
        !reader.Holds(point->file)) {
      ++ignored;
      continue;
    }
    c.point = *point;
    c.started = runfiles::ParseIsoTime(c.manifest.startedAt).value_or(0);
    c.file = FileIndex(reader, c.point.file);
    out.push_back(std::move(c));
  }
  // Stable, so runs at the same point keep the order they were listed in.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return Place{a.file, a.point.position} < Place{b.file, b.point.position};
  });
  return out;
}

// The runs of one database: the target's when there are runs of it, else the only one there is.
std::string SourceDatabase(std::vector<Candidate>& candidates, const std::string& given, const std::string& target,
                           const std::string& runs) {
  std::vector<std::string> names;
  for (const Candidate& c : candidates)
    if (std::find(names.begin(), names.end(), c.manifest.database) == names.end()) names.push_back(c.manifest.database);
  // Example: runs of shop and crm, target shop2, no --database: neither is the target and there
  // are two, so it throws listing both. A given name is used even when no run has it; the erase
  // below then throws.
  std::string source;
  if (!given.empty()) {
    source = given;
  } else if (std::find(names.begin(), names.end(), target) != names.end()) {
    source = target;
  } else if (names.size() == 1) {
    source = names.front();
  } else {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw PointRefused("the runs below " + runs + " are of several databases (" + list +
                       "): --database must name one of them");
  }
  std::erase_if(candidates, [&](const Candidate& c) { return c.manifest.database != source; });
  if (candidates.empty()) throw PointRefused("no run below " + runs + " is of database " + source);
  return source;
}

// The GTID position's sequence of a domain and server, as a run recorded it ("0-1-5,1-2-9").
std::optional<uint64_t> SequenceIn(const std::string& position, const binlog::Gtid& g) {
  size_t at = 0;
  while (at <= position.size()) {
    // The last entry has no comma, so npos is clamped to the end. Entries match on domain alone.
    // Example: 0-1-5,1-2-9 and a GTID of domain 1 give 9.
    const size_t comma = std::min(position.find(',', at), position.size());
    const std::optional<binlog::Gtid> one = binlog::ParseGtid(position.substr(at, comma - at));
    if (one && one->domain == g.domain) return one->sequence;
    at = comma + 1;
  }
  return std::nullopt;
}

struct Scan {
  size_t first = 0;       // the oldest run the point can be reached from
  binlog::Position stop;  // where the replay ends: after the last transaction to apply
  std::vector<LeftOut> sameSecond;
};

class PointScan {
 public:
  PointScan(binlog::ArchiveReader& reader, std::vector<Candidate>& candidates, const RestorePoint& point,
            const std::string& sourceDatabase)
      : reader_(reader), c_(candidates), point_(point) {
    ours_.ownDatabase = sourceDatabase;
    ours_.targetDatabase = sourceDatabase;
  }

  Scan Run() {
    Scan s;
    // A time before the oldest run's start, or a position before its point, cannot be reached from
    // any run.
    if (point_.kind == RestorePoint::Kind::Time && point_.time < c_.front().started)
      throw PointRefused(point_.Text() + " is before the oldest run with a point in the archived log (" +
                         c_.front().path + ", started " + runfiles::LocalDateTime(c_.front().started) + ")" + Range());
    if (point_.kind == RestorePoint::Kind::Position && PlaceOf(reader_, point_.position) < PointOf(0))
      throw PointRefused(point_.Text() + " is before the oldest run's point in the log (" + Where(PointAt(0)) + ")" +
                         Range());
    // Reading starts at the first event of the oldest run's file, not at its point, so
    // transactions before the point can be checked against the restore point.
    StartAt(0);
    binlog::Position lastEnd = PointAt(s.first);
    for (;;) {
      std::optional<binlog::LogTransaction> t;
      try {
        t = transactions_->Next();
      } catch (const binlog::ArchiveBreak& b) {
        // Before the run's point the log is read only to see that the point is not earlier than
        // the run: past a break there, the run's point is where to go on from.
        if (PlaceOf(reader_, b.at) < PointOf(s.first)) {
          reader_.Seek(PointAt(s.first));
          transactions_.emplace(reader_);
          continue;
        }
        // A run taken after the break is a starting point again.
        size_t next = s.first + 1;
        while (next < c_.size() && PointOf(next) < Place{FileIndex(reader_, b.at.file) + 1, 0}) ++next;
        // Without a run whose point lies in a file after the broken one, the replay can only reach
        // the last transaction end before the break, which the message offers.
        if (next == c_.size())
          throw PointRefused(std::string("the archived log breaks before ") + point_.Text() + ": " + b.what() +
                             ". It can be restored up to the break: --until-position " + Where(lastEnd) + Range());
        // The scan restarts at the new run's file, so the check of transactions before its point
        // is repeated there.
        s.first = next;
        StartAt(next);
        lastEnd = PointAt(next);
        continue;
      }
      if (!t) return AtTheEnd(s, lastEnd);
      const Place end = PlaceOf(reader_, t->end);
      // Transactions ending at or before the run's point are already in its snapshot; if the stop
      // falls among them, this run cannot honour it.
      if (end <= PointOf(s.first)) {
        if (Hits(*t) != Hit::No)
          throw PointRefused(point_.Text() + " is before the oldest usable run's snapshot (" + c_[s.first].path +
                             ", at " + Where(PointAt(s.first)) + "): transaction " + t->gtid.Text() + " of " +
                             runfiles::LocalDateTime(t->stamp) + " is in it already" + Range());
        continue;
      }
      seenAny_ = true;
      lastGtid_ = t->gtid;
      lastStamp_ = std::max(lastStamp_, t->stamp);
      const Hit hit = Hits(*t);
      // The stop excludes this transaction: it is the end of the one before, and for a time the
      // same-second transactions are listed.
      if (hit == Hit::Before) {
        s.stop = lastEnd;
        if (point_.kind == RestorePoint::Kind::Time) SameSecond(*t, s);
        return s;
      }
      lastEnd = t->end;
      // A GTID or position naming this transaction includes it.
      if (hit == Hit::After) {
        s.stop = lastEnd;
        return s;
      }
    }
  }

 private:
  enum class Hit { No, Before, After };  // the stop comes before this transaction, or after it

  Hit Hits(const binlog::LogTransaction& t) const {
    switch (point_.kind) {
      case RestorePoint::Kind::Time:
        // Example: point 12:00:00; a transaction stamped 12:00:00 is Before, so it is left out.
        return t.stamp >= point_.time ? Hit::Before : Hit::No;
      case RestorePoint::Kind::Gtid:
        return t.gtid == point_.gtid ? Hit::After : Hit::No;
      case RestorePoint::Kind::Position: {
        const Place end = PlaceOf(reader_, t.end), stop = PlaceOf(reader_, point_.position);
        // A position equal to this transaction's end includes it; one inside it or before it ends
        // the replay at the previous end.
        return end == stop ? Hit::After : stop < end ? Hit::Before : Hit::No;
      }
    }
    return Hit::No;
  }

  void StartAt(size_t candidate) {
    reader_.Seek({c_[candidate].point.file, binlog::kFirstEventPosition});
    transactions_.emplace(reader_);
  }
  binlog::Position PointAt(size_t i) const { return {c_[i].point.file, c_[i].point.position}; }
  Place PointOf(size_t i) const { return {c_[i].file, c_[i].point.position}; }

  std::string Range() const {
    std::string text = ". Available: from the oldest run's point (" + c_.front().path + ", started " +
                       runfiles::LocalDateTime(c_.front().started) + ")";
    if (seenAny_)
      text += " to the archive's last transaction " + lastGtid_.Text() + " of " + runfiles::LocalDateTime(lastStamp_);
    return text;
  }

  Scan AtTheEnd(Scan& s, const binlog::Position& lastEnd) {
    switch (point_.kind) {
      case RestorePoint::Kind::Time:
        // A later transaction the capture has not yet received would be stamped its last second or after.
        if (seenAny_ && point_.time <= lastStamp_) {
          s.stop = lastEnd;
          return s;
        }
        throw PointRefused(point_.Text() + " is after the archive's last transaction: what came after it is not " +
                           "known" + Range() + " (--until-gtid " + (seenAny_ ? lastGtid_.Text() : "…") +
                           " restores all of it)");
      case RestorePoint::Kind::Gtid: {
        // If the run's recorded GTID position already reaches the point's sequence in its domain,
        // the transaction lies inside the snapshot rather than missing from the log.
        const std::optional<uint64_t> inRun = SequenceIn(c_[s.first].point.gtid, point_.gtid);
        if (inRun && point_.gtid.sequence <= *inRun)
          throw PointRefused(point_.Text() + " is before the oldest usable run's snapshot (" + c_[s.first].path +
                             ", at GTID position " + c_[s.first].point.gtid + ")" + Range());
        throw PointRefused(point_.Text() + " is not in the archived log after the runs' points" + Range());
      }
      case RestorePoint::Kind::Position:
        throw PointRefused(point_.Text() + " is after the archive's end" + Range());
    }
    return s;
  }

  // Transactions of our database in second T after the stop: left out, and said. Those of other
  // databases would not be replayed anyway.
  void SameSecond(const binlog::LogTransaction& first, Scan& s) {
    const auto leftOut = [&](const binlog::LogTransaction& t) {
      // Only transactions stamped exactly the point's second that are planned as touching our
      // database are listed; ours_ renames nothing, its target being the source.
      if (t.stamp == point_.time && PlanTransaction(t, ours_).outcome != TransactionPlan::Outcome::NotOurs)
        s.sameSecond.push_back({t.gtid, t.start});
    };
    leftOut(first);
    try {
      for (size_t n = 0; n < kSameSecondLookAhead; ++n) {
        const std::optional<binlog::LogTransaction> t = transactions_->Next();
        // Ends at the end of the log, at the first transaction of a later second, or after
        // kSameSecondLookAhead transactions.
        if (!t || t->stamp > point_.time) return;
        leftOut(*t);
      }
    } catch (const std::exception&) {
      // What lies after the stop does not change it.
    }
  }

  binlog::ArchiveReader& reader_;
  std::vector<Candidate>& c_;
  const RestorePoint& point_;
  LogStatementContext ours_;
  std::optional<binlog::TransactionReader> transactions_;
  bool seenAny_ = false;
  binlog::Gtid lastGtid_;
  std::time_t lastStamp_ = 0;
};

// The newest run at or before the stop (and, for a time, started before it).
size_t ChooseRun(const binlog::ArchiveReader& reader, const std::vector<Candidate>& c, const Scan& s,
                 const RestorePoint& point) {
  // Example: runs at points P1 < P2 < P3 and a stop between P2 and P3 give P2. For a time, the
  // loop also ends at the first run started after the point, even if its log point is earlier.
  size_t chosen = s.first;
  for (size_t i = s.first; i < c.size(); ++i) {
    if (PlaceOf(reader, s.stop) < Place{c[i].file, c[i].point.position}) break;
    if (point.kind == RestorePoint::Kind::Time && c[i].started > point.time) break;
    chosen = i;
  }
  return chosen;
}

void Replay(const PointRequest& request, binlog::ArchiveReader& reader, const Candidate& run, const Scan& scan,
            PointReport& report, const std::atomic<bool>& cancel) {
  report.from = {run.point.file, run.point.position};
  report.to = scan.stop;
  // When the stop is at or before the run's point, nothing is replayed and no connection is
  // opened.
  if (PlaceOf(reader, scan.stop) <= Place{run.file, run.point.position}) return;
  LogApplier applier(request.settings, request.database);
  LogStatementContext context;
  context.ownDatabase = report.sourceDatabase;
  context.targetDatabase = request.database;
  reader.Seek(report.from);
  binlog::TransactionReader transactions(reader);
  const Place stop = PlaceOf(reader, scan.stop);
  try {
    for (;;) {
      // On cancel, the open batch is committed before stopping.
      if (cancel.load()) {
        applier.Flush();
        report.stopped = "stopped on request";
        break;
      }
      const std::optional<binlog::LogTransaction> t = transactions.Next();
      // The stop was found by the earlier scan; reaching the end, or passing the stop, now means
      // the log read differently this time.
      if (!t || stop < PlaceOf(reader, t->end)) {
        report.stopped =
            "the archived log ended before " + Where(scan.stop) + ", where it reached when it was read first";
        break;
      }
      TransactionPlan plan = PlanTransaction(*t, context);
      for (const std::string& n : plan.notReplayed) report.notReplayed.push_back(t->gtid.Text() + ": " + n);
      // A refused transaction stops the replay before it; what was queued is committed first.
      if (plan.outcome == TransactionPlan::Outcome::Refused) {
        applier.Flush();
        report.stopped = "stopped before transaction " + t->gtid.Text() + " of " + runfiles::LocalDateTime(t->stamp) +
                         " (" + Where(t->start) + "): " + plan.why;
        break;
      }
      if (plan.outcome == TransactionPlan::Outcome::Apply)
        applier.Apply(*t, std::move(plan));
      else
        ++report.otherTransactions;
      // The transaction ending exactly at the stop is the last: the open batch is committed.
      if (PlaceOf(reader, t->end) == stop) {
        applier.Flush();
        break;
      }
    }
  } catch (const ReplayFailure& e) {
    // No Flush here: the failure came from the applier itself.
    report.stopped = std::string("the server did not apply ") + e.what();
  } catch (const binlog::ArchiveBreak& e) {
    applier.Flush();
    report.stopped = std::string("the archived log broke while it was replayed: ") + e.what();
  }
  // Set on every path that reaches here, failures included, so the report tells how far the replay
  // got.
  report.applied = applier.Applied();
}

}  // namespace

std::string RestorePoint::Text() const {
  switch (kind) {
    case Kind::Time:
      return runfiles::LocalDateTime(time);
    case Kind::Gtid:
      return "GTID " + gtid.Text();
    case Kind::Position:
      return Where(position);
  }
  return {};
}

std::optional<std::time_t> ParseLocalTime(std::string_view text) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  char tail;
  // %c fills only when a character follows the seconds, making the count 7; with the 19-byte
  // length this demands exactly YYYY-MM-DD HH:MM:SS.
  if (text.size() != 19 ||
      std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return std::nullopt;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime decide whether daylight saving time applies at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  // A day or hour out of range would be carried into the next: not a time of the calendar.
  if (runfiles::LocalDateTime(t) != text) return std::nullopt;
  return t;
}

std::optional<binlog::Position> ParseLogPosition(std::string_view text) {
  // The last colon splits, so a file name may hold colons. Example: log.000012:4 gives file
  // log.000012, position 4.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  binlog::Position p;
  p.file = std::string(text.substr(0, colon));
  for (const char c : text.substr(colon + 1)) {
    // The bound refuses any value that could overflow when the next digit is added.
    if (c < '0' || c > '9' || p.position > (UINT64_MAX - 9) / 10) return std::nullopt;
    p.position = p.position * 10 + static_cast<uint64_t>(c - '0');
  }
  return p;
}

PointReport RestoreToPoint(const PointRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel) {
  binlog::ArchiveReader reader(request.archive);
  size_t ignored = 0;
  std::vector<Candidate> candidates = Candidates(request.runs, reader, ignored);
  if (candidates.empty())
    throw PointRefused("no complete run below " + request.runs + " has a point in the archived log of " +
                       request.archive + (ignored ? " (" + std::to_string(ignored) + " runs without one)" : ""));
  PointReport report;
  report.sourceDatabase = SourceDatabase(candidates, request.sourceDatabase, request.database, request.runs);
  Scan scan;
  try {
    // The scan moves the reader; Replay seeks again from the run's point.
    scan = PointScan(reader, candidates, request.point, report.sourceDatabase).Run();
  } catch (const binlog::ArchiveBreak& e) {
    // The run's own file cannot be opened: no starting point there.
    throw PointRefused(std::string("the archived log cannot be read from the run's point: ") + e.what());
  }
  report.sameSecond = scan.sameSecond;
  const Candidate& run = candidates[ChooseRun(reader, candidates, scan, request.point)];
  report.run = run.path;
  report.inexact = run.point.inexactFor;
  PointRequest replay = request;
  // Before anything is touched: refused here, the account has nothing to undo.
  report.logNote = KeepOutOfLog(replay.settings, request.logReplay);
  // The target may be chosen from the chosen run's manifest, after the log check.
  if (request.chooseDatabase) replay.database = request.chooseDatabase(run.manifest);
  report.database = replay.database;

  RestoreRequest restore;
  restore.settings = replay.settings;
  restore.database = replay.database;
  restore.target = run.path;
  restore.options = request.options;
  restore.create = request.create;
  restore.structure = request.structure;
  report.restore = Restore(restore, observer, cancel);
  // The log is replayed only onto a run restored whole.
  if (!report.restore.AllRestored()) {
    report.stopped = "the run was not restored whole: the log was not replayed";
    return report;
  }
  if (request.afterRun) {
    // A non-empty text from afterRun ends before the replay and becomes the reported reason.
    report.stopped = request.afterRun(report.restore, run.manifest);
    if (!report.stopped.empty()) return report;
  }
  // Only the replay's sessions use utf8mb4; the restore above kept the settings given.
  replay.settings.charset = "utf8mb4";
  Replay(replay, reader, run, scan, report, cancel);
  return report;
}

std::vector<ListedTransaction> ListTransactions(const std::string& archive, std::time_t from, std::time_t to,
                                                std::string& broken) {
  binlog::ArchiveReader reader(archive);
  std::vector<ListedTransaction> out;
  // A break is said, and the listing goes on from the next file the archive holds.
  for (size_t file = 0; file < reader.Files().size();) {
    // Each pass reads from the first event of one file through the later files, until the end or a
    // break.
    reader.Seek({reader.Files()[file].name, binlog::kFirstEventPosition});
    binlog::TransactionReader transactions(reader);
    try {
      // Both bounds are inclusive, in whole seconds.
      while (const std::optional<binlog::LogTransaction> t = transactions.Next())
        if (t->stamp >= from && t->stamp <= to) out.push_back({t->gtid, t->start, t->stamp, binlog::Summarize(*t)});
      return out;
    } catch (const binlog::ArchiveBreak& e) {
      broken += (broken.empty() ? "" : "; ") + std::string(e.what());
      // A break in a file the archive does not list gives the file count, so the loop ends.
      file = FileIndex(reader, e.at.file) + 1;
    }
  }
  return out;
}

}  // namespace restore
