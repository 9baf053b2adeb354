/*
 * Reads back every row of a table into a row digest and a row count. SelectList first asks
 * information_schema for the columns in their defined order. The main query then reads the same
 * columns, in the same order, as the dump's select list.
 */
#include "tools/restore/TableDigest.h"

#include <vector>

#include "access/MyQuery.h"
#include "dump/RowDigest.h"
#include "platform/AsciiText.h"
#include "tools/restore/ConnectionSettings.h"

namespace restore {
namespace {

// The dump's select list: "*", or the stored columns when the table has generated or invisible
// ones (generated columns cannot be inserted, invisible ones are missing from "*").
std::string SelectList(db::TMyConnection& connection, const std::string& table) {
  db::TMyQuery columns(&connection);
  columns.SetSQL(
      "SELECT COLUMN_NAME, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
      "ORDER BY ORDINAL_POSITION");
  columns.ParamByName("t").SetAsString(table);
  columns.Open();
  std::string list;
  bool special = false;
  for (; !columns.Eof(); columns.Next()) {
    // A column whose EXTRA holds "VIRTUAL GENERATED" is left out of the list but still marks the
    // table as special. For columns a, b (generated) and c the result is a and c, quoted. A table
    // with no special column gets "*".
    const std::string extra = platform::LowerCaseAscii(columns.Fields(1).AsString());
    const bool generated = extra.find("virtual generated") != std::string::npos ||
                           extra.find("stored generated") != std::string::npos ||
                           extra.find("persistent generated") != std::string::npos;
    special = special || generated || extra.find("invisible") != std::string::npos;
    if (generated) continue;
    if (!list.empty()) list += ", ";
    list += QuoteName(columns.Fields(0).AsString());
  }
  return special ? list : "*";
}

}  // namespace

TableContent ReadTableContent(db::TMyConnection& connection, const std::string& table) {
  db::TMyQuery rows(&connection);
  rows.UniDirectional = true;
  rows.SetSQL("SELECT " + SelectList(connection, table) + " FROM " + QuoteName(table));
  rows.Open();
  const db::TKeyAndDataFields keyAndData = rows.GetKeyAndDataFields();
  std::vector<db::TField*> fields;
  // Without data field descriptions, every result column is digested in order; otherwise only the
  // described data fields are, located by FieldNo.
  if (keyAndData.DataFieldDescs.empty())
    for (size_t i = 0; i < rows.FieldCount(); ++i) fields.push_back(&rows.Fields(i));
  else
    for (const db::TMySQLFieldDesc* d : keyAndData.DataFieldDescs) fields.push_back(&rows.Fields(d->FieldNo));
  dump::RowDigest digest;
  for (; !rows.Eof(); rows.Next()) digest.AddRow(fields);
  // The count and the digest value come from the same single pass over the rows.
  return {digest.Rows(), digest.Value()};
}

}  // namespace restore
