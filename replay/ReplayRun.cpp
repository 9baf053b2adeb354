/*
 * Replays table scripts on a pool of worker threads while the calling thread reports results and
 * progress. Scripts first pass a server-limits check and table preparation, which may settle some
 * jobs at once. The rest are sorted largest first and handed out through a shared atomic index.
 * Workers push results onto a mutex-guarded queue, which the caller drains until every job,
 * settled or run, is reported.
 */
#include "replay/ReplayRun.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "replay/ScriptCheck.h"

namespace restore {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Every script read once before any table is touched, by the server's limits.
std::vector<ReplayJob> CheckAgainstServer(const ConnectionSettings& settings, const std::string& database,
                                          std::vector<ReplayJob> jobs, unsigned threads,
                                          std::vector<std::pair<ReplayJob, ReplayOutcome>>& settled,
                                          const std::atomic<bool>& cancel) {
  // With no jobs the server is not contacted.
  if (jobs.empty()) return jobs;
  ServerLimits limits;
  // If the limits cannot be read, every job is settled as failed with that error and none is
  // checked.
  try {
    limits = AskServerLimits(*OpenConnection(settings, database));
  } catch (const std::exception& e) {
    for (ReplayJob& job : jobs)
      settled.emplace_back(std::move(job), ReplayOutcome{ReplayOutcome::Status::Failed, e.what(), 0});
    return {};
  }
  return CheckScripts(std::move(jobs), settings.charset, limits, threads, settled, cancel);
}

}  // namespace

std::vector<TableResult> ReplayTables(const ConnectionSettings& settings, const std::string& database,
                                      std::vector<ReplayJob> jobs, const ReplayOptions& options,
                                      ReplayObserver& observer, const std::atomic<bool>& cancel) {
  const auto started = std::chrono::steady_clock::now();
  ReplayProgress progress;
  progress.tables = jobs.size();
  for (const ReplayJob& j : jobs) progress.bytes += j.bytes;
  std::vector<std::pair<ReplayJob, ReplayOutcome>> settled;
  jobs = CheckAgainstServer(settings, database, std::move(jobs), options.threads, settled, cancel);
  jobs = PrepareTables(settings, database, std::move(jobs), options.truncate, settled);
  // stable_sort keeps the input order among scripts of equal size.
  std::stable_sort(jobs.begin(), jobs.end(), [](const ReplayJob& a, const ReplayJob& b) { return a.bytes > b.bytes; });

  ReplayCounters counters;
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<TableResult> done;
  std::atomic<size_t> next{0};

  auto worker = [&] {
    TableReplayer replayer(settings, database, options.joinInserts, options.joinInserts && options.loadData);
    // Each fetch-and-add hands out a distinct index, so no job is replayed twice; a worker stops
    // once the index passes the end.
    for (size_t i; (i = next++) < jobs.size();) {
      const ReplayJob& job = jobs[i];
      TableResult result{job.table, job.path, ReplayOutcome::Status::Failed, "", 0};
      // Once cancelled, the remaining jobs are reported as failed without starting, and their
      // bytes are still counted so the byte progress reaches the total.
      if (cancel.load()) {
        result.message = "not started: the restore was stopped";
        counters.bytes += job.bytes;
      } else {
        const ReplayOutcome outcome = replayer.Replay(job, counters, cancel);
        result.status = outcome.status;
        result.message = outcome.message;
        result.rows = outcome.rows;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(std::move(result));
      }
      finished.notify_one();
    }
  };
  // At least one worker and at most one per job; with no jobs left, no thread is started.
  const size_t workers = std::max<size_t>(1, std::min<size_t>(options.threads, jobs.size()));
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers && !jobs.empty(); ++w) pool.emplace_back(worker);

  std::vector<TableResult> results;
  // Settled jobs are reported on the calling thread while the workers already run; they count as
  // done with zero rows.
  for (auto& [job, outcome] : settled) {
    counters.bytes += job.bytes;
    ++progress.tablesDone;
    results.push_back({job.table, job.path, outcome.status, outcome.message, 0});
    observer.TableDone(results.back());
  }
  const size_t total = results.size() + jobs.size();
  while (results.size() < total) {
    std::deque<TableResult> ready;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The timeout reports progress at least every 200 ms even while no table finishes; the swap
      // takes the whole batch under one lock.
      finished.wait_for(lock, kProgressInterval, [&] { return !done.empty(); });
      ready.swap(done);
    }
    for (TableResult& r : ready) {
      ++progress.tablesDone;
      observer.TableDone(r);
      results.push_back(std::move(r));
    }
    progress.bytesDone = counters.bytes.load();
    progress.rows = counters.rows.load();
    progress.elapsed = std::chrono::steady_clock::now() - started;
    observer.Progress(progress);
  }
  for (std::thread& t : pool) t.join();
  return results;
}

}  // namespace restore
