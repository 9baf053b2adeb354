/*
 * Splits the read of one large InnoDB table into filters of the form WHERE ... ORDER BY over its
 * integer primary key. PlanKeyRanges gives up, returning an empty list, at the first check that
 * fails: the settings, the table name's encoding, the engine and size, a one-column integer key, a
 * full-scan plan, and a non-empty table. RangeBoundaries then cuts [min, max] into even steps, and
 * the cuts become half-open ranges that cover every key value exactly once.
 */
#include "run/KeyRanges.h"

#include <charconv>
#include <limits>
#include <optional>

#include "access/CharsetCodec.h"
#include "access/MyQuery.h"
#include "dump/MySQLInfo.h"

namespace run {
namespace {

// The whole text must parse: "12a" or "" gives nothing.
std::optional<int64_t> ToInt64(std::string_view text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool IsIntegerType(const std::string& dataType) {
  return dataType == "tinyint" || dataType == "smallint" || dataType == "mediumint" || dataType == "int" ||
         dataType == "bigint";
}

// The ASCII digits are widened one by one into UTF-16.
std::u16string Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::vector<int64_t> RangeBoundaries(int64_t low, int64_t high, size_t k) {
  std::vector<int64_t> cuts;
  if (k < 2 || high <= low) return cuts;
  // __int128 holds the span even when low is INT64_MIN and high is INT64_MAX, where int64 would
  // overflow.
  const __int128 span = static_cast<__int128>(high) - low;
  for (size_t i = 1; i < k; ++i) {
    // With low 0, high 100 and k 4, the cuts are 25, 50 and 75. With low 0, high 2 and k 4, the
    // steps give 0, 1 and 1; the 0 and the repeated 1 are dropped, leaving {1}.
    const auto cut = static_cast<int64_t>(low + span * static_cast<__int128>(i) / static_cast<__int128>(k));
    if (cut > low && (cuts.empty() || cut > cuts.back())) cuts.push_back(cut);
  }
  return cuts;
}

std::vector<std::u16string> PlanKeyRanges(db::TMyConnection& connection, const std::u16string& table,
                                          const dump::TDumpSettings& settings, const ChunkLimits& limits) {
  if (!dump::RowsSplitExactly(settings)) return {};
  const db::TCharsetCodec codec(connection.GetIConnection().FUsedCharset);
  const std::optional<std::string> tableBytes = codec.Encode(table);
  if (!tableBytes) return {};

  db::TMyQuery status(&connection);
  status.SetSQL(
      "SELECT ENGINE, DATA_LENGTH FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND TABLE_TYPE = 'BASE TABLE'");
  status.ParamByName("t").SetAsString(*tableBytes);
  status.Open();
  if (status.Eof() || status.Fields(0).AsString() != "InnoDB") return {};
  const int64_t dataLength = status.Fields(1).IsNull() ? 0 : status.Fields(1).AsInteger();
  status.Close();
  // With 1 GiB of data and 256 MiB per chunk, wanted is 4, capped by maxChunks. A bytesPerChunk of
  // 0 counts as 1, and fewer than 2 chunks means no split.
  const auto wanted = static_cast<size_t>(dataLength / std::max<int64_t>(limits.bytesPerChunk, 1));
  const size_t chunks = std::min(wanted, limits.maxChunks);
  if (chunks < 2) return {};

  db::TMyQuery key(&connection);
  key.SetSQL(
      "SELECT c.COLUMN_NAME, c.DATA_TYPE, c.COLUMN_TYPE FROM information_schema.STATISTICS s "
      "JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = s.TABLE_SCHEMA AND c.TABLE_NAME = s.TABLE_NAME "
      "AND c.COLUMN_NAME = s.COLUMN_NAME "
      "WHERE s.TABLE_SCHEMA = DATABASE() AND s.TABLE_NAME = :t AND s.INDEX_NAME = 'PRIMARY'");
  key.ParamByName("t").SetAsString(*tableBytes);
  key.Open();
  // Exactly one key column is required, so a composite primary key gives no split.
  if (key.Eof() || key.RecordCount() != 1 || !IsIntegerType(key.Fields(1).AsString())) return {};
  // Beyond the signed range the ranges' arithmetic would wrap.
  const bool unsignedBig =
      key.Fields(1).AsString() == "bigint" && key.Fields(2).AsString().find("unsigned") != std::string::npos;
  const std::u16string column = dump::TMySQLInfo::QuoteIdentifier(codec.Decode(key.Fields(0).ServerBytes()), true);
  key.Close();
  const std::u16string name = dump::TMySQLInfo::QuoteIdentifier(table, true);

  // The one-connection read must walk the clustered index (a full scan), not a covering
  // secondary index in that index's order.
  db::TMyQuery explain(&connection);
  explain.SetSQL(codec.EncodeOrReplace(u"EXPLAIN SELECT * FROM " + name));
  explain.Open();
  // The plan must be a single row of type ALL, a full scan, for the ranges to match the
  // one-connection read order.
  if (explain.RecordCount() != 1 || explain.FieldByName("type").AsString() != "ALL") return {};
  explain.Close();

  db::TMyQuery bounds(&connection);
  bounds.SetSQL(codec.EncodeOrReplace(u"SELECT MIN(" + column + u"), MAX(" + column + u") FROM " + name));
  bounds.Open();
  if (bounds.Fields(0).IsNull()) return {};
  const std::optional<int64_t> low = ToInt64(bounds.Fields(0).AsBytes());
  const std::optional<int64_t> high = ToInt64(bounds.Fields(1).AsBytes());
  // An unsigned bigint key whose maximum reads as negative is refused.
  if (!low || !high || (unsignedBig && *high < 0)) return {};

  const std::vector<int64_t> cuts = RangeBoundaries(*low, *high, chunks);
  if (cuts.empty()) return {};
  const std::u16string order = u" ORDER BY " + column;
  std::vector<std::u16string> filters;
  // The first filter is open below and the last open above, so cuts {25, 50, 75} give "< 25",
  // "[25, 50)", "[50, 75)" and ">= 75". Keys outside the min and max read earlier still fall into
  // the end ranges.
  filters.push_back(u" WHERE " + column + u" < " + Decimal(cuts.front()) + order);
  for (size_t i = 1; i < cuts.size(); ++i)
    filters.push_back(u" WHERE " + column + u" >= " + Decimal(cuts[i - 1]) + u" AND " + column + u" < " +
                      Decimal(cuts[i]) + order);
  filters.push_back(u" WHERE " + column + u" >= " + Decimal(cuts.back()) + order);
  return filters;
}

}  // namespace run
