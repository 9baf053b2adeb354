#pragma once
// The engine's failures in Brazilian Portuguese, for the operator's window and the run log: a
// lead-in of ours, then the path and the system's or the server's own words as they came.
#include <string>

#include "run/RunTypes.h"

namespace run {

// UTF-8.
std::string FailureText(const Failure& failure);

// Why a run is not whole, one line per failed table and one for a failure outside them (UTF-8);
// empty for a complete run.
std::string RunFailuresText(const RunResult& result);

}  // namespace run
