#pragma once
// A table's script turned into what its connection is to run, in order: rows (one-row lines
// joined into multi-row statements, or statements as they stand) and session lines. The
// statements are judged as they are read (ScriptScreen); the script's own transaction lines,
// locks, key switches and emptying lines give no step, as the table's one transaction stands in
// for them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "replay/ServerLimits.h"
#include "replay/TableReplay.h"

namespace restore {

struct Step {
  enum class Kind { Rows, Session, End };
  Kind kind = Kind::End;
  std::string sql;
  uint64_t rows = 0;    // of Rows
  bool joined = false;  // Rows joined from one-row lines: a warning asks for the lines alone
  uint64_t line = 0;    // of the script, where the statement (its first row) starts
  // Session: a SET of the SQL mode, after which the session must read backslashes as the
  // script's judge does.
  bool setsMode = false;
  bool backslashes = true;
  uint64_t storedBytes = 0;  // of the script as stored, read when the step was made
};

struct StepOptions {
  size_t joinLimit = 0;  // the largest joined statement
  bool join = true;      // join one-row lines
};

// Emits the steps of the job's script, ending with an End step. Throws std::runtime_error (the
// file and line named) for a refused statement or a cut script, StatementTooLong past the
// server's limit, what the script's source throws, and ReplayCancelled once cancel is set.
void MakeSteps(const ReplayJob& job, const std::string& charset, const ServerLimits& limits, const StepOptions& options,
               const std::atomic<bool>& cancel, const std::function<void(Step&&)>& emit);

}  // namespace restore
