/*
 * Asks information_schema for a table's columns and engine, and builds the SHOW TABLE STATUS
 * statement. Column names are decoded through the codec, while the other catalogue fields stay
 * lower-cased bytes. Literals are quoted with or without backslash escaping, by the session's
 * NO_BACKSLASH_ESCAPES state read at each call.
 */
#include "dump/TableCatalogue.h"

#include <cctype>

#include "access/Escape.h"
#include "access/MyQuery.h"

namespace dump {
namespace {

std::string Lower(std::string_view bytes) {
  std::string s(bytes);
  // The cast keeps bytes above 0x7F out of the negative range that std::tolower does not accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Backslashes(db::TMyConnection& connection) { return !connection.GetIConnection().session().NoBackslashEscapes(); }

}  // namespace

std::vector<TCatalogColumn> ReadCatalogColumns(db::TMyConnection& connection, const std::string& database,
                                               const std::string& table, const db::TCharsetCodec& codec) {
  db::TMyQuery columns(&connection);
  columns.SetSQL(
      "SELECT COLUMN_NAME, EXTRA, DATA_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, COLUMN_TYPE "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :db AND TABLE_NAME = :t ORDER BY ORDINAL_POSITION");
  // Bound as parameters, so these names need none of the literal quoting that the two functions
  // below do.
  columns.ParamByName("db").SetAsString(database);
  columns.ParamByName("t").SetAsString(table);
  columns.Open();
  std::vector<TCatalogColumn> catalog;
  for (; !columns.Eof(); columns.Next())
    catalog.push_back({codec.Decode(columns.Fields(0).ServerBytes()), Lower(columns.Fields(1).ServerBytes()),
                       Lower(columns.Fields(2).ServerBytes()), Lower(columns.Fields(3).ServerBytes()),
                       Lower(columns.Fields(4).ServerBytes()), Lower(columns.Fields(5).ServerBytes())});
  return catalog;
}

bool TableIsTransactional(db::TMyConnection& connection, const std::string& database, const std::string& table) {
  std::string sql =
      "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
      "WHERE t.TABLE_SCHEMA = ";
  const bool backslashes = Backslashes(connection);
  // An empty name is answered for the connection's current database: DATABASE() stays unquoted so
  // the server evaluates it.
  if (database.empty())
    sql += "DATABASE()";
  else
    db::AppendQuotedLiteral(sql, database, backslashes);
  sql += " AND t.TABLE_NAME = ";
  db::AppendQuotedLiteral(sql, table, backslashes);
  db::TMyQuery q(&connection);
  q.SetSQL(std::move(sql));
  q.Open();
  // Eof is tested first so no field of an empty result is read; any other TRANSACTIONS text than
  // exactly "YES" counts as not transactional.
  return q.Eof() || q.Fields(0).AsString() == "YES";
}

std::string TableStatusSQL(db::TMyConnection& connection, const std::string& database,
                           const std::vector<std::string>& names) {
  std::string sql = "SHOW TABLE STATUS FROM " + database;
  if (names.empty()) return sql;
  // A CR separates the clause; e.g. database db with names a and b gives "SHOW TABLE STATUS FROM
  // db\rWHERE NAME IN ('a','b')".
  sql += "\rWHERE NAME IN (";
  const bool backslashes = Backslashes(connection);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) sql += ',';
    db::AppendQuotedLiteral(sql, names[i], backslashes);
  }
  return sql + ')';
}

}  // namespace dump
