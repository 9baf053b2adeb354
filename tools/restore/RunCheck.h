#pragma once
// The check of a run folder against its manifest, before anything is replayed: the manifest
// must be there and say the run ended whole, no script may be left incomplete, and every
// script must be there with the SHA-256 the manifest recorded.
#include <string>
#include <vector>

#include "runfiles/Manifest.h"

namespace restore {

struct CheckedScript {
  size_t index = 0;  // in CheckedFolder::manifest.tables
  std::string path;
};

struct FolderProblem {
  std::string table;  // empty for a problem of the whole run
  std::string file;
  std::string message;
};

struct CheckedFolder {
  runfiles::Manifest manifest;
  std::vector<CheckedScript> whole;     // tables and views whose scripts passed
  std::vector<FolderProblem> problems;  // in the manifest's order
};

// Reads the manifest (throws std::runtime_error naming it when it is missing or malformed) and
// checks every script, hashing up to `threads` files at once.
CheckedFolder CheckRunFolder(const std::string& folder, unsigned threads);

// folder + delimiter + name.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace restore
