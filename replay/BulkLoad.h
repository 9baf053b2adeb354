#pragma once
// The server's bulk load of an empty InnoDB table (MariaDB 10.6 and later, MDEV-24818): with
// unique_checks and foreign_key_checks off, the first insert of a transaction into an empty
// table writes one undo record for the whole table and builds its keys from sorted rows. A
// duplicate key then fails the statement or the COMMIT, and the whole transaction rolls back.
#include <string>

#include "access/MyConnection.h"
#include "replay/StatementKind.h"

namespace restore {

// The server's bulk load sorts in its tmpdir and could bring the server down when that filled
// up (MDEV-34703), fixed in 10.11.11, 11.4.5, 11.7.2 and every series after 11.7. MySQL is
// never asked: there, unique_checks=0 may let duplicates into secondary unique keys.
bool BulkLoadSafe(const ServerVersion& server);

// What decides whether a table may be loaded in bulk, as the server tells it.
struct BulkLoadTable {
  bool empty = false;
  std::string engine;
  // The table's own STATS_AUTO_RECALC (0, 1) or empty for the server's default.
  std::string ownAutoRecalc;
  bool serverAutoRecalc = true;  // @@innodb_stats_auto_recalc
};

// Only an empty InnoDB table (another engine may take unique_checks=0 as leave to skip the
// check) whose statistics are not recalculated while it loads: a recalculation waits for the
// loading transaction's table lock and is retried without pause, which took half the server's
// time and made a load of 3 M rows twice as slow as without the bulk load.
bool BulkLoadFits(const BulkLoadTable& table);

// The table's facts, asked in the session that is to load it.
BulkLoadTable AskBulkLoadTable(db::TMyConnection& connection, const std::string& table);

}  // namespace restore
