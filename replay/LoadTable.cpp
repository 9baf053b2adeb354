/*
 * Asks the server through information_schema whether a table's rows can go through LOAD DATA text,
 * and builds the column kinds that LoadRows uses to judge each value; Find then resolves a head's
 * column names against them. A table with triggers, a generated column, a type outside the map or
 * no columns found in the current database gets none.
 */
#include "replay/LoadTable.h"

#include <map>

#include "access/MyQuery.h"
#include "platform/AsciiText.h"
#include "replay/ConnectionSettings.h"

namespace restore {
namespace {

// The types whose text form stores what their literals store. BIT, the spatial types, JSON as
// MySQL has it and the types of plugins (INET6, UUID, ...) are not among them.
std::optional<LoadKind> KindOf(const std::string& dataType) {
  static const std::map<std::string, LoadKind> kKinds = {
      {"tinyint", LoadKind::Integer},   {"smallint", LoadKind::Integer},  {"mediumint", LoadKind::Integer},
      {"int", LoadKind::Integer},       {"bigint", LoadKind::Integer},    {"decimal", LoadKind::Decimal},
      {"float", LoadKind::Float},       {"double", LoadKind::Float},      {"year", LoadKind::Year},
      {"char", LoadKind::Text},         {"varchar", LoadKind::Text},      {"tinytext", LoadKind::Text},
      {"text", LoadKind::Text},         {"mediumtext", LoadKind::Text},   {"longtext", LoadKind::Text},
      {"enum", LoadKind::Text},         {"set", LoadKind::Text},          {"binary", LoadKind::Binary},
      {"varbinary", LoadKind::Binary},  {"tinyblob", LoadKind::Binary},   {"blob", LoadKind::Binary},
      {"mediumblob", LoadKind::Binary}, {"longblob", LoadKind::Binary},   {"date", LoadKind::Temporal},
      {"time", LoadKind::Temporal},     {"datetime", LoadKind::Temporal}, {"timestamp", LoadKind::Temporal},
  };
  // DATA_TYPE is lowercased before an exact lookup, so "INT" and "int" both map to Integer.
  const auto found = kKinds.find(platform::LowerCaseAscii(dataType));
  if (found == kKinds.end()) return std::nullopt;
  return found->second;
}

}  // namespace

const LoadColumn* LoadTable::Find(const std::string& name) const {
  for (const LoadColumn& column : columns)
    if (platform::SameTextAscii(column.name, name)) return &column;
  return nullptr;
}

std::optional<LoadTable> AskLoadTable(db::TMyConnection& c, const std::string& table) {
  db::TMyQuery triggers(&c);
  triggers.SetSQL(
      "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE()"
      " AND EVENT_OBJECT_TABLE = :t");
  triggers.ParamByName("t").SetAsString(table);
  triggers.Open();
  // Any trigger on the table rules it out before its columns are read.
  if (triggers.Fields(0).AsInteger() != 0) return std::nullopt;
  db::TMyQuery q(&c);
  q.SetSQL(
      "SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, IFNULL(GENERATION_EXPRESSION, '') FROM information_schema.COLUMNS"
      " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t ORDER BY ORDINAL_POSITION");
  q.ParamByName("t").SetAsString(table);
  q.Open();
  LoadTable plan;
  for (; !q.Eof(); q.Next()) {
    const std::optional<LoadKind> kind = KindOf(q.Fields(1).AsString());
    // IFNULL turns a missing expression into '', so only a generated column has text here.
    if (!kind || !q.Fields(3).AsString().empty()) return std::nullopt;
    // Nullability decides whether a NULL literal may become \N in the file.
    plan.columns.push_back({q.Fields(0).AsString(), *kind, q.Fields(2).AsString() == "YES"});
  }
  // No rows means the table is not in the current database.
  if (plan.columns.empty()) return std::nullopt;
  return plan;
}

}  // namespace restore
