/*
 * Decides whether a table may take the server's bulk load. BulkLoadSafe checks the server version;
 * AskBulkLoadTable gathers a table's engine, statistics setting and emptiness through the given
 * session; BulkLoadFits judges those facts.
 */
#include "replay/BulkLoad.h"

#include "access/MyQuery.h"
#include "platform/AsciiText.h"
#include "replay/ConnectionSettings.h"

namespace restore {

bool BulkLoadSafe(const ServerVersion& server) {
  if (!server.mariadb) return false;
  // Example: 101111 gives series 1011 and patch 11, which passes; 110404 gives series 1104 and
  // patch 4, which does not.
  const unsigned series = server.number / 100;
  const unsigned patch = server.number % 100;
  switch (series) {
    case 1011:
      return patch >= 11;
    case 1104:
      return patch >= 5;
    case 1107:
      return patch >= 2;
    default:
      return series > 1107;
  }
}

bool BulkLoadFits(const BulkLoadTable& t) {
  if (!t.empty || !platform::SameTextAscii(t.engine, "InnoDB")) return false;
  // The table's own setting overrides the server's. Only an explicit "0", or no own setting while
  // the server's recalculation is off, passes.
  return t.ownAutoRecalc.empty() ? !t.serverAutoRecalc : t.ownAutoRecalc == "0";
}

BulkLoadTable AskBulkLoadTable(db::TMyConnection& c, const std::string& table) {
  BulkLoadTable facts;
  db::TMyQuery q(&c);
  q.SetSQL(
      "SELECT ENGINE, CREATE_OPTIONS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = :t");
  q.ParamByName("t").SetAsString(table);
  q.Open();
  // An unknown table keeps the defaults, with empty false, so it never fits.
  if (q.Eof()) return facts;
  facts.engine = q.Fields(0).AsString();
  if (!platform::SameTextAscii(facts.engine, "InnoDB")) return facts;
  // CREATE_OPTIONS lists "stats_auto_recalc=0" (or =1) only when the table sets it.
  const std::string options = platform::UpperCaseAscii(q.Fields(1).AsString());
  constexpr std::string_view kOwn = "STATS_AUTO_RECALC=";
  // Only the single character after the key is taken, and only when one follows it.
  if (const size_t at = options.find(kOwn); at != std::string::npos && at + kOwn.size() < options.size())
    facts.ownAutoRecalc = options.substr(at + kOwn.size(), 1);
  facts.serverAutoRecalc = QueryValue(c, "SELECT @@innodb_stats_auto_recalc") != "0";
  facts.empty = QueryValue(c, "SELECT 1 FROM " + QuoteName(table) + " LIMIT 1").empty();
  return facts;
}

}  // namespace restore
