#pragma once
// The run folder's manifesto.json, written last: what the run wrote, so a restore can check
// the folder first and a verification can compare what comes back.
#include <string>

#include "access/MyConnection.h"
#include "run/RunTypes.h"
#include "runfiles/Manifest.h"

namespace run {

// The manifest of a finished run; connection is the one the dump read with.
runfiles::Manifest DescribeRun(const RunResult& result, db::TMyConnection& connection, const std::string& database);

}  // namespace run
