#pragma once
// Proves a run folder: its tables are created empty in a scratch database on the same server
// (from the source database's definitions), the folder is replayed into it, every table is
// read back the way the dump reads and its row count and row digest are compared with the
// manifest's. The result is written into the manifest. A folder that a restore refuses as a whole
// (a run that did not end whole, an incomplete script, no tables) is refused before anything is
// made. The scratch database (ScratchDatabase) is dropped on every path; one left behind by a
// verification that was killed is dropped by the next one.
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/ConnectionSettings.h"
#include "replay/ReplayRun.h"
#include "replay/RunCheck.h"
#include "replay/ScratchDatabase.h"

namespace restore {

// The folder is refused as a whole: nothing was verified and the manifest is left as it was.
class FolderRefused : public std::runtime_error {
 public:
  explicit FolderRefused(std::vector<FolderProblem> problems);
  std::vector<FolderProblem> problems;
};

struct TableVerdict {
  std::string table;
  bool ok = false;
  std::string detail;  // "ok", or the difference
};

struct VerifyReport {
  std::string scratchDatabase;
  bool fromRun = false;                        // the scratch database was built from the run's own structure
  std::vector<TableVerdict> tables;            // the manifest's tables, views left out, in its order
  std::vector<std::string> structureFailures;  // objects of the run's structure not created

  bool AllOk() const;
};

class VerifyObserver : public ReplayObserver {
 public:
  // A step of the verification, for a person.
  virtual void Step(const std::string&) {}
};

// Where the scratch database's definitions come from.
enum class Definitions {
  // The run's own structure (its tables, views, routines, triggers; events stay disabled), so
  // the run alone is proven; a run made before the structure was recorded: the source database.
  RunWhenRecorded,
  // The source database's tables as they are now.
  SourceDatabase,
};

// Throws FolderRefused for the problems of the whole run (its structure files included),
// std::runtime_error when the folder has no readable manifest, the server cannot be reached or
// the scratch database cannot be made; the scratch database is dropped all the same.
// With a key the folder is an encrypted copy, proven the same way against the source database
// (a copy does not carry the run's structure in clear); its manifest is left as it is.
VerifyReport VerifyRun(const ConnectionSettings& settings, const std::string& sourceDatabase,
                       const std::string& runFolder, unsigned threads, VerifyObserver& observer,
                       const std::atomic<bool>& cancel, Definitions from = Definitions::RunWhenRecorded,
                       std::shared_ptr<const sealed::PrivateKey> key = nullptr);

}  // namespace restore
