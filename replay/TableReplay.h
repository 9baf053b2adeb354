#pragma once
// Replays one table's script over one connection, all or nothing: the table is empty (see
// PrepareTables), the rows go in one transaction, and a failure rolls it back; where the engine
// cannot roll back, the rows that went in are deleted again. Every statement is judged again as
// it is replayed (ScriptScreen), in a session of the table's own, so that a script changed since
// its check stops before anything but its own rows is sent. Joined
// multi-row statements that draw a warning are not trusted to mean what the one-row lines
// meant (a NULL into a NOT NULL column is an error alone and a silent default in a multi-row
// statement), so the table is then replayed again line by line. Where the table and its values
// allow it, the rows of one-row lines go through LOAD DATA LOCAL INFILE instead (LoadRows.h),
// judged the same way: fewer rows than sent or a warning replays the table line by line, and a
// server that refuses LOCAL gets the joined statements.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "access/MyConnection.h"
#include "replay/ConnectionSettings.h"
#include "replay/ServerLimits.h"
#include "sealed/Keys.h"

namespace restore {

struct ReplayJob {
  std::string table;  // UTF-8, without quotes
  std::string path;   // the script
  uint64_t bytes = 0;
  bool emptied = false;  // --truncate emptied it before the replay
  // The name as the script spells it, in its character set, when it was taken from the script;
  // empty: the table's name encoded in the script's character set.
  std::string nameInScript;
  // The private key of an encrypted copy, whose scripts are decrypted as they are read.
  std::shared_ptr<const sealed::PrivateKey> key;
};

// Progress of the running replays, read by another thread.
struct ReplayCounters {
  std::atomic<uint64_t> bytes{0};  // script bytes replayed (or given up on) so far
  std::atomic<uint64_t> rows{0};
};

struct ReplayOutcome {
  enum class Status { Restored, Refused, Failed };
  Status status = Status::Failed;
  std::string message;  // why not, for a person
  uint64_t rows = 0;
};

// The replay was stopped from outside (Ctrl-C); the table was put back.
class ReplayCancelled : public std::runtime_error {
 public:
  ReplayCancelled() : std::runtime_error("stopped before the end.") {}
};

class TableReplayer {
 public:
  TableReplayer(ConnectionSettings settings, std::string database, bool joinInserts, bool loadData)
      : settings_(std::move(settings)), database_(std::move(database)), join_(joinInserts), load_(loadData) {}

  // Never throws for a failure of the table itself; the counters grow as the script goes in.
  ReplayOutcome Replay(const ReplayJob& job, ReplayCounters& counters, const std::atomic<bool>& cancel);

 private:
  // How one pass over the script sends its rows.
  struct Pass {
    bool join;  // one-row lines joined into multi-row statements
    bool bulk;  // the server's bulk load, where the table fits it (BulkLoad.h)
    bool load;  // LOAD DATA of the rows, where the table and its values fit it (LoadRows.h)
  };
  // How a pass ended.
  enum class PassEnd {
    Done,        // committed
    LineByLine,  // joined or loaded rows drew a warning, or fewer went in: nothing is committed
    Inserts,     // the server refused LOAD DATA LOCAL, or a line does not fit it: nothing is committed
  };

  db::TMyConnection& Connection();
  // Replays the whole script; throws on any failure (RowsFailed for the server's refusal of
  // rows).
  PassEnd ReplayOnce(const ReplayJob& job, const Pass& pass, ReplayCounters& counters, const std::atomic<bool>& cancel,
                     uint64_t& rows);
  // After a failure: rolls back, and deletes what a non-transactional engine kept.
  std::string PutBack(const ReplayJob& job);

  ConnectionSettings settings_;
  std::string database_;
  bool join_;
  bool load_;
  bool localRefused_ = false;  // the server said no to LOAD DATA LOCAL: not asked again
  std::unique_ptr<db::TMyConnection> connection_;
  ServerLimits limits_;
  size_t joinLimit_ = 0;
};

// Before any replay starts: a table that holds rows is refused (outcome Refused), or with
// truncate emptied (job.emptied); a table that cannot be asked fails. Done on one connection
// ahead of the replays, because emptying a table that another table refers to waits for every
// open transaction on that other table. Returns the jobs to replay; the others' outcomes go to
// settled.
std::vector<ReplayJob> PrepareTables(const ConnectionSettings& settings, const std::string& database,
                                     std::vector<ReplayJob> jobs, bool truncate,
                                     std::vector<std::pair<ReplayJob, ReplayOutcome>>& settled);

}  // namespace restore
