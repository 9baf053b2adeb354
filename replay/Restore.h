#pragma once
// tarvix-restore's work without its command line: a run folder checked against its manifest
// and replayed, or a single script replayed.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "replay/ConnectionSettings.h"
#include "replay/CreateStructure.h"
#include "replay/ReplayRun.h"
#include "replay/RunCheck.h"

namespace restore {

struct RestoreRequest {
  ConnectionSettings settings;  // its charset is replaced by the manifest's for a run folder
  std::string database;         // where the rows go; its tables exist already
  std::string target;           // a run folder, or one .sql script
  ReplayOptions options;
  bool force = false;  // replay the whole scripts of a folder that has problems
  // Create the database and its missing tables from the run's structure first, and its views,
  // routines, triggers and events after the rows.
  bool create = false;
  StructureOptions structure;
  // The private key of an encrypted copy: the target is then such a copy's run folder.
  std::shared_ptr<const sealed::PrivateKey> key;
};

struct RestoreReport {
  bool refused = false;                 // nothing was replayed: problems without --force
  bool singleScript = false;            // the target was one script, not a run folder
  std::vector<FolderProblem> problems;  // of the folder or the script (each one a table not restored)
  std::vector<TableResult> results;
  size_t views = 0;            // scripts of views, which carry no rows and are skipped
  StructureOutcome structure;  // with create

  bool AllRestored() const;
};

// Throws std::runtime_error only when the target cannot be read at all (no manifest, a
// malformed one, a script that cannot be opened).
RestoreReport Restore(const RestoreRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel);

// The jobs of a checked folder's whole table scripts (views left out).
std::vector<ReplayJob> TableJobs(const CheckedFolder& folder, size_t* views = nullptr);

}  // namespace restore
