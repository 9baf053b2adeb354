/*
 * Opens connections with the restore's settings, and offers backtick quoting of names and fetching
 * of a single value. OpenConnection sets charset and local-file permission before Open, then turns
 * off the binary log for the session when unlogged is set.
 */
#include "replay/ConnectionSettings.h"

#include "access/MySQLConnection.h"

namespace restore {

std::unique_ptr<db::TMyConnection> OpenConnection(const ConnectionSettings& s, const std::string& database,
                                                  bool localFiles) {
  auto c = std::make_unique<db::TMyConnection>();
  db::ApplyServerSettings(s, *c, database);
  c->Options.Charset = s.charset;
  c->Options.LocalFiles = localFiles;
  c->Open();
  if (s.unlogged) c->ExecSQL("SET SESSION sql_log_bin=0");
  return c;
}

std::string QuoteName(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    // Example: a`b becomes `a``b`.
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

std::string QueryValue(db::TMyConnection& connection, const std::string& sql) {
  auto result = connection.GetIConnection().session().Query(sql, false);
  // A query without a result set, without a row, or with a NULL first column all yield "", the
  // same as an empty value.
  if (!result) return {};
  const db::FieldValue* row = result->Fetch();
  if (!row || row[0].isNull) return {};
  return std::string(row[0].Bytes());
}

}  // namespace restore
