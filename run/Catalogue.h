#pragma once
// The list of what a run backs up: the catalogue's tables and views of one database.
#include <set>
#include <string>
#include <vector>

#include "access/MyConnection.h"

namespace run {

// The catalogue's tables and views of the database given as :mtabela, in the catalogue's order.
inline constexpr const char* kTableListSQL =
    "SELECT TABLE_NAME FROM information_schema.tables \r\n"
    "where (table_schema =:mtabela) ";

// Throws when the server has no database of that name: its list would be empty, and a run of
// no tables must not pass for a backup.
void CheckDatabaseExists(db::TMyConnection& connection, const std::string& database);

// The views among the database's tables, by name.
std::set<std::u16string> CatalogueViews(db::TMyConnection& connection, const std::string& database);

// The database's tables whose engine has no transactions (MyISAM, Aria, MEMORY...): a consistent
// snapshot does not hold them still.
std::vector<std::string> CatalogueNonTransactional(db::TMyConnection& connection, const std::string& database);

// Runs kTableListSQL on an open connection.
std::vector<std::u16string> CatalogueTables(db::TMyConnection& connection, const std::string& database);

// The company's name (Nome of the first row of configuracao), as the connection's character set
// gives it; empty when the database has no such table or row.
std::string CompanyName(db::TMyConnection& connection);

}  // namespace run
