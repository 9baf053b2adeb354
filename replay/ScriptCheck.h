#pragma once
// The first read of the scripts, before any table is touched: every statement of a table's
// script is judged (ScriptScreen) and none may pass the server's max_allowed_packet, so that a
// made-up or damaged script is refused before --truncate empties its table or a row is sent.
// It reads as the replay does, block by block: memory stays bounded by the statement cap.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "replay/ServerLimits.h"
#include "replay/TableReplay.h"

namespace restore {

// Why the job's script cannot be replayed (naming the file, the line and the statement), or
// empty when every statement of it is one of the table's.
std::string CheckScript(const ReplayJob& job, const std::string& charset, const ServerLimits& limits,
                        const std::atomic<bool>& cancel);

// The jobs whose scripts pass, checked up to `threads` at once; the others go to settled as
// refused.
std::vector<ReplayJob> CheckScripts(std::vector<ReplayJob> jobs, const std::string& charset, const ServerLimits& limits,
                                    unsigned threads, std::vector<std::pair<ReplayJob, ReplayOutcome>>& settled,
                                    const std::atomic<bool>& cancel);

// The message for a statement past the cap.
std::string TooLongText(const std::string& path, const StatementTooLong& e);

}  // namespace restore
