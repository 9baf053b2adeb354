#pragma once
// Keeping N complete runs below a chosen folder: after a run that completed, the oldest runs of
// the same database and server go so that N complete ones remain, the new one included. Only
// what this program wrote is ever touched: a real folder (never a symbolic link, nor anything
// reached through one) with a 14-digit name and our manifest, or a killed run's folder holding
// only our file names. The new run and every run that ended after it are never deleted,
// whatever the folder names say; a folder named more than a day ahead of the clock is a wrong
// clock's, kept and reported. An incomplete or killed run goes only once N complete runs of its
// database are newer than it.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "runfiles/Manifest.h"
#include "runfiles/RunFolder.h"

namespace run {

enum class RunState { Complete, Incomplete, Killed };

struct RunFolderEntry {
  std::string name;  // the 14 digits
  std::string path;  // with a trailing delimiter
  RunState state = RunState::Killed;
  std::string database;   // empty: not known (a killed run without a manifest)
  std::string server;     // as ServerIdentity gives it; empty: not recorded (an older manifest)
  std::time_t order = 0;  // when the run ended by its manifest, else when it started by its name
  uint64_t bytes = 0;     // of its scripts, by its manifest
};

// "host:port" with the names of this machine made one ("", "localhost", "127.0.0.1", "::1" are
// "localhost") and port 0 made 3306, so that runs of one server compare equal.
std::string ServerIdentity(const std::string& host, unsigned port);

// The run folders below chosenFolder that this program wrote, by name (oldest first).
std::vector<RunFolderEntry> ListRunFolders(const std::string& chosenFolder);

// When the newest complete run below chosenFolder started, by its name; nothing without one.
std::optional<std::time_t> LastCompleteRun(const std::string& chosenFolder);

// The local time a run folder's name stands for, or nothing for a name of another form.
std::optional<std::time_t> RunFolderTime(const std::string& name);

struct RetentionPlan {
  std::vector<std::string> doomed;      // paths, newest first
  std::vector<std::string> wrongClock;  // folders named more than a day after now: kept
};

// Which runs to delete so that `keep` complete runs of newRun's database and server remain
// (keep 0: none). newRun is one of runs.
RetentionPlan PlanRetention(const std::vector<RunFolderEntry>& runs, const RunFolderEntry& newRun, int keep,
                            std::time_t now);

struct RetentionResult {
  std::vector<std::string> deleted;   // paths
  std::vector<std::string> failures;  // "path: reason"
};

// Deletes a run folder that PlanRetention chose: the folder itself, never what a link in its
// place or inside it leads to. Nothing, or why it could not.
std::optional<std::string> RemoveRunFolder(const std::string& path);

// Deletes what PlanRetention chooses for the run just written into newRunFolder; failures are
// reported, not thrown. Each deletion, failure and wrong clock is also a line of the chosen
// folder's run log.
RetentionResult ApplyRetention(const std::string& chosenFolder, const std::string& newRunFolder, int keep,
                               const runfiles::Clock& clock);

}  // namespace run
