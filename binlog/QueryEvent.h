#pragma once
// A Query event read whole: the default database it ran in, its statement, and the session
// settings it carries that change what a DDL statement makes (SQL mode, character sets, checks).
// https://mariadb.com/kb/en/query_event/
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace binlog {

struct QueryEvent {
  std::string database;  // the default database; empty for none
  std::string statement;
  std::optional<uint32_t> flags2;   // the session's option bits (foreign-key and unique checks)
  std::optional<uint64_t> sqlMode;  // the sql_mode bits
  std::optional<uint16_t> clientCharset, connectionCollation, serverCollation;

  bool ForeignKeyChecksOff() const;
  bool UniqueChecksOff() const;
};

// Throws std::runtime_error for an event too short for what it says it holds. Settings after one
// of a kind not read here are left unknown.
QueryEvent ParseQueryEvent(std::string_view event, size_t checksumSize);

}  // namespace binlog
