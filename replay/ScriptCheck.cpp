/*
 * Reads each job's script with the same ScriptScreen and StatementReader the replay uses, but
 * executes nothing. The first refusal, oversized statement, read error or missing closing lines
 * becomes a message naming the file. CheckScripts runs the checks on a pool of threads. Each
 * worker takes indices from a shared atomic counter and fills only its own slot. After the join,
 * the jobs are split, in their order, into those that passed and refused ones appended to settled.
 */
#include "replay/ScriptCheck.h"

#include <algorithm>
#include <thread>

#include "replay/ByteSource.h"
#include "replay/ScriptScreen.h"
#include "replay/StatementReader.h"

namespace restore {

std::string TooLongText(const std::string& path, const StatementTooLong& e) {
  return "\"" + path + "\", line " + std::to_string(e.line) + ": a statement longer than the server takes (" +
         std::to_string(e.cap) + " bytes, its max_allowed_packet): \"" + e.excerpt + "\"";
}

std::string CheckScript(const ReplayJob& job, const std::string& charset, const ServerLimits& limits,
                        const std::atomic<bool>& cancel) {
  // The charset is judged before the file is opened at all.
  if (std::string why = UnsafeCharset(charset); !why.empty()) return "\"" + job.path + "\": " + why;
  ScriptScreen screen(RulesFor(job.table, job.nameInScript, charset, limits.version), limits.backslashEscapes);
  try {
    StatementReader reader(OpenScript(job.path, job.key.get()), limits.backslashEscapes, limits.maxStatement);
    Statement s;
    while (reader.Next(s)) {
      // A stop yields a non-empty message, so the job is settled as refused rather than passed.
      if (cancel.load(std::memory_order_relaxed)) return "not checked: the restore was stopped";
      const StatementVerdict v = screen.Check(s);
      if (v.kind == StatementKind::Refused) return RefusalText(job.path, s, v.why);
      // A statement that sets sql_mode changes whether backslashes escape in the following
      // statements, so the reader takes the screen's mode after each one.
      reader.SetBackslashEscapes(screen.BackslashEscapes());
    }
  } catch (const StatementTooLong& e) {
    return TooLongText(job.path, e);
  } catch (const std::runtime_error& e) {
    // Keeps the file from being named twice in one message.
    const std::string what = e.what();
    // The byte source names the file itself.
    return what.find(job.path) != std::string::npos ? what : "\"" + job.path + "\": " + what;
  }
  // Reached only after the whole file was read without a refusal.
  if (std::string missing = screen.MissingClosingLines(); !missing.empty()) return "\"" + job.path + "\": " + missing;
  return {};
}

std::vector<ReplayJob> CheckScripts(std::vector<ReplayJob> jobs, const std::string& charset, const ServerLimits& limits,
                                    unsigned threads, std::vector<std::pair<ReplayJob, ReplayOutcome>>& settled,
                                    const std::atomic<bool>& cancel) {
  std::vector<std::string> refusals(jobs.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < jobs.size();) refusals[i] = CheckScript(jobs[i], charset, limits, cancel);
  };
  std::vector<std::thread> pool;
  // At least one worker even when there are no jobs; the calling thread is one of them.
  const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, jobs.size()));
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  std::vector<ReplayJob> passed;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (refusals[i].empty()) {
      passed.push_back(std::move(jobs[i]));
      continue;
    }
    ReplayOutcome outcome;
    outcome.status = ReplayOutcome::Status::Refused;
    // Every refused job's message gains this ending, which also tells the reader that the table
    // was left untouched.
    outcome.message = refusals[i] + "; nothing of the table was replayed";
    settled.emplace_back(std::move(jobs[i]), std::move(outcome));
  }
  return passed;
}

}  // namespace restore
