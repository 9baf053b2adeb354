#include "run/ParallelRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "dump/MySQLInfo.h"
#include "dump/Percent.h"
#include "platform/TextEncoding.h"
#include "run/KeyRanges.h"
#include "run/OrderedBlocks.h"
#include "run/TableScript.h"
#include "runfiles/ScriptFile.h"
#include "runfiles/Sha256.h"

namespace run {
namespace {

// How often the run's thread passes progress on and asks whether to stop.
constexpr auto kObserverInterval = std::chrono::milliseconds(50);

struct TableProgress {
  size_t index = 0;
  std::u16string name;               // as the dump's progress event names it
  std::atomic<int> percent{0};       // a table read whole: the dump's own percent
  std::atomic<int64_t> rows{0};      // a table read in ranges: the rows of all of them
  std::atomic<int64_t> counted{-1};  // a table read in ranges: its COUNT(*)

  int Percent() const {
    const int64_t c = counted.load(std::memory_order_relaxed);
    return c < 0 ? percent.load(std::memory_order_relaxed) : dump::RowPercent(rows.load(std::memory_order_relaxed), c);
  }
};

// A large table read in key ranges: its script, the head's findings and the ranges' blocks.
struct ChunkedTable {
  ChunkedTable(const std::string& folder, const std::u16string& bare, std::vector<std::u16string> rangeFilters,
               bool compressed)
      : table(bare),
        file(folder, platform::Utf16ToUtf8(bare), compressed),
        stream(file.TemporaryPath(), compressed ? dump::kScriptCompressionLevel : 0),
        filters(std::move(rangeFilters)),
        blocks(stream, filters.size()),
        outstanding(filters.size()) {
    // The script's bytes reach the file in order (head, ranges in key order, tail), so they are
    // hashed as they go out, as a one-connection script is.
    stream.OnWriteOut = [this](std::string_view bytes) { sha.Update(bytes); };
  }

  std::u16string table;
  runfiles::ScriptFile file;
  dump::TFileStream stream;
  std::vector<std::u16string> filters;
  dump::TTableFrame frame;
  OrderedBlocks blocks;
  size_t outstanding;  // ranges not yet ended; the worker that ends the last one ends the table
  std::atomic<bool> failed{false};
  Failure failure;  // the first
  std::shared_ptr<TableProgress> progress;
  runfiles::Sha256 sha;
  uint64_t digest = 0;  // the sum of the ranges' row digests, which is the table's (under the run's lock)
};

struct WorkItem {
  size_t table = 0;
  std::shared_ptr<ChunkedTable> chunked;  // null: the whole table, split by its worker if large
  size_t range = 0;
};

struct Event {
  bool finished = false;
  std::shared_ptr<TableProgress> progress;
  TableOutcome outcome;
};

class Worker {
 public:
  Worker(db::TMyConnection& connection, const dump::TDumpSettings& settings, const std::set<std::u16string>& views)
      : connection_(connection), definitions_(connection) {
    dump_.SetSettings(settings);
    dump_.SetConnection(&connection);
    dump_.SetKnownViews(&views);
  }
  db::TMyConnection& Connection() { return connection_; }
  dump::TMyDump& Dump() { return dump_; }
  DefinitionReader& Definitions() { return definitions_; }

 private:
  db::TMyConnection& connection_;
  DefinitionReader definitions_;
  dump::TMyDump dump_;
};

class ParallelRun {
 public:
  ParallelRun(const RunRequest& request, RunObserver& observer, RunResult& result)
      : request_(request), observer_(observer), result_(result) {
    budget_.limit = request.chunking.keptBytes;
  }

  void Run(const std::vector<db::TMyConnection*>& readers);

 private:
  // Worker threads.
  void Work(Worker& worker);
  bool Take(WorkItem& item);
  void WriteTable(Worker& worker, size_t index);
  void ReadRange(Worker& worker, const WorkItem& item);
  void FailTable(ChunkedTable& table, const Failure& failure);
  void EndRange(Worker& worker, const std::shared_ptr<ChunkedTable>& table);
  void EndTable(Worker& worker, ChunkedTable& table);
  void Post(Event event);
  void WorkerEnded(Worker& worker, const std::u16string& brokenAt);

  // The run's thread.
  void Deliver();

  const RunRequest& request_;
  RunObserver& observer_;
  RunResult& result_;
  bool splits_ = false;

  std::mutex mutex_;
  std::condition_variable turn_;    // workers: blocks' turn and budget
  std::condition_variable events_;  // the run's thread
  std::deque<WorkItem> queue_;
  size_t nextTable_ = 0;
  size_t alive_ = 0;
  bool allEnded_ = false;  // every worker has ended, and every table it began
  std::vector<Event> posted_;
  BlockBudget budget_;
  std::u16string brokenAt_;  // the table read when the last connection failed
  std::atomic<bool> stop_{false};
};

// A range's rows, handed on to its table's blocks whenever a block is full.
class BlockSink final : public dump::TStream {
 public:
  BlockSink(std::mutex& mutex, std::condition_variable& turn, BlockBudget& budget, ChunkedTable& table, size_t range,
            size_t blockBytes)
      : mutex_(mutex), turn_(turn), budget_(budget), table_(table), range_(range), blockBytes_(blockBytes) {
    block_.reserve(blockBytes + blockBytes / 8);
  }
  void WriteBuffer(const void* data, size_t size) override {
    block_.append(static_cast<const char*>(data), size);
    if (block_.size() >= blockBytes_) Submit(false, 0);
  }
  void Finish(int64_t rows) { Submit(true, rows); }

 private:
  void Submit(bool last, int64_t rows) {
    std::unique_lock lock(mutex_);
    table_.blocks.Submit(lock, turn_, budget_, range_, std::move(block_), last, rows);
    block_ = std::string();
    if (!last) block_.reserve(blockBytes_ + blockBytes_ / 8);
  }

  std::mutex& mutex_;
  std::condition_variable& turn_;
  BlockBudget& budget_;
  ChunkedTable& table_;
  size_t range_;
  size_t blockBytes_;
  std::string block_;
};

void ParallelRun::Run(const std::vector<db::TMyConnection*>& readers) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (db::TMyConnection* c : readers)
    workers.push_back(std::make_unique<Worker>(*c, request_.dump.Settings(), result_.views));
  splits_ = readers.size() > 1;
  alive_ = workers.size();
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([this, &w] { Work(*w); });
  try {
    Deliver();
  } catch (...) {
    stop_ = true;
    turn_.notify_all();
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  std::sort(result_.tables.begin(), result_.tables.end(), [this](const TableOutcome& a, const TableOutcome& b) {
    return std::find(result_.listed.begin(), result_.listed.end(), a.table) <
           std::find(result_.listed.begin(), result_.listed.end(), b.table);
  });
}

void ParallelRun::Deliver() {
  std::vector<std::shared_ptr<TableProgress>> inFlight;
  std::vector<int> shown;  // the percent last passed on, per table in flight
  const size_t count = result_.listed.size();
  for (;;) {
    std::vector<Event> events;
    bool ended;
    {
      std::unique_lock lock(mutex_);
      events_.wait_for(lock, kObserverInterval, [this] { return !posted_.empty() || allEnded_; });
      events.swap(posted_);
      ended = allEnded_;
    }
    for (Event& e : events) {
      if (!e.finished) {
        inFlight.push_back(e.progress);
        shown.push_back(-1);
        observer_.TableStarted(e.progress->index, count, result_.listed[e.progress->index]);
        continue;
      }
      const auto at = std::find(inFlight.begin(), inFlight.end(), e.progress) - inFlight.begin();
      if (at < static_cast<ptrdiff_t>(inFlight.size())) {
        inFlight.erase(inFlight.begin() + at);
        shown.erase(shown.begin() + at);
      }
      result_.tables.push_back(std::move(e.outcome));
      observer_.TableFinished(e.progress->index, result_.tables.back());
    }
    for (size_t i = 0; i < inFlight.size(); ++i) {
      const int percent = inFlight[i]->Percent();
      // The dump's own handler follows one table at a time, the oldest in flight, as in a
      // one-connection run; it hears at every turn, so that a window can handle its events.
      if (i == 0 && request_.dump.OnBackupProgress)
        request_.dump.OnBackupProgress(&request_.dump, inFlight[i]->name, 0, 1, percent);
      if (percent == shown[i]) continue;
      shown[i] = percent;
      observer_.Progress(inFlight[i]->name, 0, 1, percent);
    }
    if (!stop_ && observer_.StopRequested()) {
      stop_ = true;
      turn_.notify_all();
    }
    if (ended) break;
  }
  result_.stopped = stop_;
  if (!stop_ && !brokenAt_.empty() && result_.tables.size() < count) {
    result_.failure.kind = FailureKind::ConnectionBroken;
    result_.failure.path = platform::Utf16ToUtf8(brokenAt_);
    result_.failure.message = "The connections to the server failed, the last while " + result_.failure.path +
                              " was read; the tables after it were not written";
  }
}

void ParallelRun::Post(Event event) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(event));
  }
  events_.notify_one();
}

bool ParallelRun::Take(WorkItem& item) {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    item = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  if (stop_ || nextTable_ >= result_.listed.size()) return false;
  item = WorkItem{nextTable_++, nullptr, 0};
  return true;
}

void ParallelRun::Work(Worker& worker) {
  std::u16string brokenAt;
  WorkItem item;
  while (Take(item)) {
    if (item.chunked)
      ReadRange(worker, item);
    else
      WriteTable(worker, item.table);
    // The snapshot lives on this connection: another could not read as of the same moment.
    if (worker.Connection().Broken()) {
      brokenAt = item.chunked ? item.chunked->table : result_.listed[item.table];
      break;
    }
  }
  WorkerEnded(worker, brokenAt);
}

void ParallelRun::WorkerEnded(Worker& worker, const std::u16string& brokenAt) {
  std::vector<WorkItem> orphans;
  {
    std::lock_guard lock(mutex_);
    if (!brokenAt.empty()) brokenAt_ = brokenAt;
    if (--alive_ > 0) return;
    // The last worker leaves: ranges nobody will read end their tables.
    orphans.assign(queue_.begin(), queue_.end());
    queue_.clear();
  }
  Failure broken;
  broken.kind = FailureKind::ConnectionBroken;
  broken.message = "The connections to the server failed before every range of the table was read";
  for (const WorkItem& orphan : orphans) {
    FailTable(*orphan.chunked, broken);
    EndRange(worker, orphan.chunked);
  }
  {
    std::lock_guard lock(mutex_);
    allEnded_ = true;
  }
  events_.notify_one();
}

void ParallelRun::WriteTable(Worker& worker, size_t index) {
  const std::u16string& bare = result_.listed[index];
  auto progress = std::make_shared<TableProgress>();
  progress->index = index;
  progress->name = dump::TMySQLInfo::QuoteIdentifier(bare, request_.dump.Settings().QuoteNames);
  Post({false, progress, {}});
  dump::TMyDump& dump = worker.Dump();
  dump.OnBackupProgress = [progress](dump::TDADump*, const std::u16string&, int32_t, int32_t, int32_t percent) {
    progress->percent.store(percent, std::memory_order_relaxed);
  };
  dump.StopCheck = [this] { return stop_.load(std::memory_order_relaxed); };

  std::vector<std::u16string> filters;
  if (splits_) {
    try {
      filters = PlanKeyRanges(worker.Connection(), bare, dump.Settings(), request_.chunking);
    } catch (const std::exception&) {
      // Read whole: that read reports what is wrong with the table.
      filters.clear();
    }
  }
  if (filters.empty() || worker.Connection().Broken()) {
    TableOutcome outcome = WriteTableScript(dump, result_.folder, bare, result_.compressed);
    if (!outcome.stopped && !worker.Connection().Broken())
      ReadTableDefinition(worker.Definitions(), result_.views.count(bare) != 0, outcome);
    Post({true, progress, std::move(outcome)});
    return;
  }

  std::shared_ptr<ChunkedTable> table;
  try {
    table = std::make_shared<ChunkedTable>(result_.folder, bare, std::move(filters), result_.compressed);
  } catch (const std::exception& e) {
    TableOutcome outcome;
    outcome.table = bare;
    outcome.failure = FailureOf(e);
    Post({true, progress, std::move(outcome)});
    return;
  }
  table->progress = progress;
  try {
    if (stop_) throw RunStopped();
    dump.SetTableNamesList({bare});
    dump.BackupPieceToStream(table->stream, {dump::TScriptPart::Head, u"", {}, 0});
    table->frame = dump.LastFrame();
  } catch (const std::exception& e) {
    FailTable(*table, FailureOf(e));
    EndTable(worker, *table);
    return;
  }
  if (table->frame.counted == 0) {
    EndTable(worker, *table);
    return;
  }
  progress->counted = table->frame.counted;
  {
    std::lock_guard lock(mutex_);
    for (size_t r = table->filters.size(); r-- > 1;) queue_.push_front({index, table, r});
  }
  ReadRange(worker, {index, table, 0});
}

void ParallelRun::ReadRange(Worker& worker, const WorkItem& item) {
  ChunkedTable& table = *item.chunked;
  dump::TMyDump& dump = worker.Dump();
  try {
    if (stop_) throw RunStopped();
    if (table.failed) throw TableAbandoned();
    BlockSink sink(mutex_, turn_, budget_, table, item.range, request_.chunking.blockBytes);
    dump.SetTableNamesList({table.table});
    TableProgress& progress = *table.progress;
    dump.OnBackupProgress = [&progress](dump::TDADump*, const std::u16string&, int32_t, int32_t, int32_t) {
      progress.rows.fetch_add(1, std::memory_order_relaxed);
    };
    // A table another range failed is left at once: its script is kept incomplete anyway.
    dump.StopCheck = [this, &table] {
      return stop_.load(std::memory_order_relaxed) || table.failed.load(std::memory_order_relaxed);
    };
    dump.BackupPieceToStream(sink, {dump::TScriptPart::Rows, table.filters[item.range], table.frame, 0});
    {
      std::lock_guard lock(mutex_);
      table.digest += dump.Digest().Value();  // wraps, as the digest's own sum does
    }
    sink.Finish(dump.RowsWritten());
  } catch (const TableAbandoned&) {
  } catch (const std::exception& e) {
    FailTable(table, FailureOf(e));
  }
  EndRange(worker, item.chunked);
}

void ParallelRun::FailTable(ChunkedTable& table, const Failure& failure) {
  {
    std::lock_guard lock(mutex_);
    if (table.failed) return;
    table.failure = failure;
    table.failed = true;
    table.blocks.Abandon(budget_);
  }
  turn_.notify_all();
}

void ParallelRun::EndRange(Worker& worker, const std::shared_ptr<ChunkedTable>& table) {
  {
    std::lock_guard lock(mutex_);
    if (--table->outstanding > 0) return;
  }
  EndTable(worker, *table);
}

void ParallelRun::EndTable(Worker& worker, ChunkedTable& table) {
  TableOutcome outcome;
  outcome.table = table.table;
  outcome.escapedName = table.file.Name().escaped;
  outcome.path = table.file.FinalPath();
  dump::TMyDump& dump = worker.Dump();
  if (!table.failed) {
    try {
      dump.OnBackupProgress = nullptr;
      dump.StopCheck = nullptr;
      dump.SetTableNamesList({table.table});
      dump.BackupPieceToStream(table.stream, {dump::TScriptPart::Tail, u"", table.frame, table.blocks.RowsWritten()});
      outcome.warnings = dump.Warnings;
      CommitScript(table.stream, table.file, table.sha, dump::RowDigest::ToHex(table.digest), outcome);
      // This connection read a range of the table: its snapshot holds the definition.
      ReadTableDefinition(worker.Definitions(), false, outcome);
    } catch (const std::exception& e) {
      table.failure = FailureOf(e);
      table.failed = true;
    }
  }
  outcome.rows = table.blocks.RowsWritten();
  if (!outcome.ok) {
    outcome.failure = table.failure;
    outcome.stopped = outcome.failure.kind == FailureKind::Stopped;
    KeepIncompleteScript(&table.stream, table.file, outcome);
  }
  Post({true, table.progress, std::move(outcome)});
}

}  // namespace

void WriteTablesInParallel(const RunRequest& request, const std::vector<db::TMyConnection*>& readers,
                           RunObserver& observer, RunResult& result) {
  ParallelRun(request, observer, result).Run(readers);
}

}  // namespace run
