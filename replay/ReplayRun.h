#pragma once
// Replays many tables' scripts over up to N connections at once. Each table goes whole over one
// connection in one transaction (see TableReplay): a table is never split across connections,
// which would need a transaction spanning several sessions to stay all or nothing, and a single
// transaction into an empty table is also what lets the server load it fastest. The largest
// scripts start first so the connections finish close together.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "replay/ConnectionSettings.h"
#include "replay/TableReplay.h"

namespace restore {

struct TableResult {
  std::string table;
  std::string file;  // the script's path
  ReplayOutcome::Status status = ReplayOutcome::Status::Failed;
  std::string message;
  uint64_t rows = 0;
};

struct ReplayProgress {
  size_t tablesDone = 0;
  size_t tables = 0;
  uint64_t bytesDone = 0;
  uint64_t bytes = 0;
  uint64_t rows = 0;
  std::chrono::steady_clock::duration elapsed{};
};

// Hears of the run on the calling thread only.
class ReplayObserver {
 public:
  virtual ~ReplayObserver() = default;
  virtual void Progress(const ReplayProgress&) {}
  virtual void TableDone(const TableResult&) {}
};

struct ReplayOptions {
  unsigned threads = 1;
  bool truncate = false;
  bool joinInserts = true;
  bool loadData = true;  // the rows of one-row lines through LOAD DATA LOCAL INFILE where they fit it
};

// Results in the order the tables finished. Stops starting tables once cancel is set; the
// running ones are put back and reported as failed.
std::vector<TableResult> ReplayTables(const ConnectionSettings& settings, const std::string& database,
                                      std::vector<ReplayJob> jobs, const ReplayOptions& options,
                                      ReplayObserver& observer, const std::atomic<bool>& cancel);

}  // namespace restore
