#pragma once
// What the dump writer asks the server's catalogue about the tables it writes. Names go and come
// as bytes in the connection's character set.
#include <string>
#include <string_view>
#include <vector>

#include "access/CharsetCodec.h"
#include "access/MyConnection.h"
#include "dump/ColumnPlan.h"

namespace dump {

// The table's columns in their order, as the column plan reads them.
std::vector<TCatalogColumn> ReadCatalogColumns(db::TMyConnection& connection, const std::string& database,
                                               const std::string& table, const db::TCharsetCodec& codec);

// Whether the table's engine has transactions; database empty: the connection's. A table the
// catalogue does not know (dropped meanwhile) counts as transactional.
bool TableIsTransactional(db::TMyConnection& connection, const std::string& database, const std::string& table);

// The status query of the database's tables ("SHOW TABLE STATUS FROM "), of the names only unless
// names is empty. database: quoted as a statement writes it.
std::string TableStatusSQL(db::TMyConnection& connection, const std::string& database,
                           const std::vector<std::string>& names);

}  // namespace dump
