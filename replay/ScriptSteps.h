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

struct LoadTable;

struct Step {
  // Load: a LOAD DATA LOCAL INFILE statement (sql) and the content of its file (data).
  enum class Kind { Rows, Load, Session, End };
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
  std::string data{};        // of Load
};

struct StepOptions {
  size_t joinLimit = 0;  // the largest joined statement
  bool join = true;      // join one-row lines
  // Load the rows of one-row lines with LOAD DATA, in files of about loadLimit bytes; null: not.
  const LoadTable* load = nullptr;
  size_t loadLimit = 0;
};

// Emits the steps of the job's script, ending with an End step. Throws std::runtime_error (the
// file and line named) for a refused statement or a cut script, NotLoadable for a line of a
// loaded table that LOAD DATA cannot carry, StatementTooLong past the
// server's limit, what the script's source throws, and ReplayCancelled once cancel is set.
void MakeSteps(const ReplayJob& job, const std::string& charset, const ServerLimits& limits, const StepOptions& options,
               const std::atomic<bool>& cancel, const std::function<void(Step&&)>& emit);

}  // namespace restore
