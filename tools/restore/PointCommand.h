#pragma once
// tarvix-restore's point in time: a restore (or, with --verify, a proof in a scratch database) to
// a time, GTID or log position, and --list-transactions.
#include <atomic>

#include "tools/restore/RestoreArgs.h"

namespace restore {

// Exit status: 0 when the point was reached whole, 1 otherwise; 2 for a point not understood.
int PointCommand(const RestoreArgs& args, const std::atomic<bool>& stop);
int ListTransactionsCommand(const RestoreArgs& args);

}  // namespace restore
