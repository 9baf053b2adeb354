#pragma once
// How the restore reaches the server: every connection it opens (one per worker) uses these.
#include <memory>
#include <string>

#include "access/MyConnection.h"
#include "access/ServerSettings.h"

namespace restore {

// The server as every tool reaches it, and the character set the script's values are in.
struct ConnectionSettings : db::ServerSettings {
  std::string charset = "utf8mb4";
  // Every session switches the server's binary log off for itself (sql_log_bin=0, which needs
  // SUPER or BINLOG ADMIN): a restore to a point leaves no trace there for a capture to take.
  bool unlogged = false;
};

// A new open connection with the settings, its default database `database` (none when empty).
// localFiles: it may send the content of its own LOAD DATA LOCAL INFILE (Session::LoadLocal).
std::unique_ptr<db::TMyConnection> OpenConnection(const ConnectionSettings& settings, const std::string& database,
                                                  bool localFiles = false);

// `name` between backticks, inner backticks doubled.
std::string QuoteName(const std::string& name);

// The first column of the first row of a query, or "" when there is none (or it is NULL).
std::string QueryValue(db::TMyConnection& connection, const std::string& sql);

}  // namespace restore
