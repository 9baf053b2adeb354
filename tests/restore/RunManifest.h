#pragma once
// A stand-in for the manifest the run engine will write: describes a folder that tarvix-dump
// --all wrote, from its files (bytes, SHA-256) and from the source tables (rows and row digest,
// read the way the dump reads). Only right while the source has not changed since the dump.
#include <string>

#include "runfiles/Manifest.h"
#include "tools/restore/ConnectionSettings.h"

namespace testing_support {

runfiles::Manifest DescribeDumpedRun(const std::string& folder, const restore::ConnectionSettings& settings,
                                     const std::string& database);

// DescribeDumpedRun written into the folder.
void WriteStandInManifest(const std::string& folder, const restore::ConnectionSettings& settings,
                          const std::string& database);

}  // namespace testing_support
