/*
 * Queries the server's information_schema for a database: whether it exists, its views, its
 * non-transactional base tables, and its table list through kTableListSQL, plus the name stored in
 * a configuracao table. Each call opens its own query on the given connection and binds the
 * database name as a parameter, never pasting it into the SQL text.
 */
#include "run/Catalogue.h"

#include <stdexcept>

#include "access/MyQuery.h"
#include "platform/TextEncoding.h"

namespace run {

void CheckDatabaseExists(db::TMyConnection& connection, const std::string& database) {
  db::TMyQuery q(&connection);
  q.SetSQL("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :nome");
  q.ParamByName("nome").SetAsString(database);
  q.Open();
  // No matching schema row means the name is unknown. The run stops here, before any folder is
  // created.
  if (q.Eof()) throw std::runtime_error("Unknown database '" + database + "'");
}

std::set<std::u16string> CatalogueViews(db::TMyConnection& connection, const std::string& database) {
  db::TMyQuery q(&connection);
  q.SetSQL("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = :nome AND TABLE_TYPE = 'VIEW'");
  q.ParamByName("nome").SetAsString(database);
  q.Open();
  std::set<std::u16string> views;
  // Names come back as the server's UTF-8 bytes and are kept as UTF-16, to match the table names
  // the dump works with.
  for (; !q.Eof(); q.Next()) views.insert(platform::Utf8ToUtf16(q.Fields(0).ServerBytes()));
  return views;
}

std::vector<std::string> CatalogueNonTransactional(db::TMyConnection& connection, const std::string& database) {
  db::TMyQuery q(&connection);
  q.SetSQL(
      "SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
      "WHERE t.TABLE_SCHEMA = :nome AND t.TABLE_TYPE = 'BASE TABLE' AND e.TRANSACTIONS <> 'YES' ORDER BY 1");
  q.ParamByName("nome").SetAsString(database);
  q.Open();
  std::vector<std::string> names;
  for (; !q.Eof(); q.Next()) names.emplace_back(q.Fields(0).ServerBytes());
  return names;
}

std::vector<std::u16string> CatalogueTables(db::TMyConnection& connection, const std::string& database) {
  db::TMyQuery list(&connection);
  list.SetSQL(kTableListSQL);
  list.ParamByName("mtabela").SetAsString(database);
  list.Open();
  std::vector<std::u16string> names;
  for (; !list.Eof(); list.Next()) names.push_back(platform::Utf8ToUtf16(list.Fields(0).ServerBytes()));
  return names;
}

// Gives an empty name both when the table has no row and when the query fails for any reason.
std::string CompanyName(db::TMyConnection& connection) {
  try {
    db::TMyQuery q(&connection);
    q.SetSQL("SELECT Nome FROM configuracao LIMIT 1");
    q.Open();
    return q.Eof() ? std::string() : std::string(q.Fields(0).ServerBytes());
  } catch (const std::exception&) {
    return {};  // a database without the shop system's table
  }
}

}  // namespace run
