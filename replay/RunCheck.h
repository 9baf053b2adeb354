#pragma once
// The check of a run folder against its manifest, before anything is replayed: the manifest
// must be there, list tables and say the run ended whole, no script may be left incomplete, and
// every script must be there with the SHA-256 the manifest recorded. Neither the manifest nor a
// script may be a symbolic link, which could lead the restore to any file of the machine.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runfiles/Manifest.h"
#include "sealed/Keys.h"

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
  std::shared_ptr<const sealed::PrivateKey> key;  // an encrypted copy's, which its scripts need
  std::vector<CheckedScript> whole;               // tables and views whose scripts passed
  std::vector<FolderProblem> problems;            // in the manifest's order
};

// Reads the manifest (throws std::runtime_error naming it when it is missing, malformed or a
// symbolic link) and checks every script, hashing up to `threads` files at once. With a key the
// folder is an encrypted copy: its manifest and scripts carry ".tvx", and every file is
// decrypted and authenticated whole (and the content hashed) before the check passes it.
CheckedFolder CheckRunFolder(const std::string& folder, unsigned threads,
                             std::shared_ptr<const sealed::PrivateKey> key = nullptr);

// The problems of the whole run (not of one table): they refuse a restore and a verification
// alike, --force or not.
std::vector<FolderProblem> RunProblems(const CheckedFolder& folder);

// The name a failed table's script keeps, plain or compressed ("x.sql.incompleto").
bool IsIncompleteScript(std::string_view fileName);
inline constexpr const char* kIncompleteScriptText = "an incomplete script: its table failed during the backup";
inline constexpr const char* kLinkedScriptText = "the script is a symbolic link, which is not followed";

// folder + delimiter + name.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace restore
