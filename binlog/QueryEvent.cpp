#include "binlog/QueryEvent.h"

#include <stdexcept>

#include "binlog/Event.h"

namespace binlog {
namespace {

constexpr uint32_t kNoForeignKeyChecks = 1u << 26;
constexpr uint32_t kRelaxedUniqueChecks = 1u << 27;

uint64_t Little(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
  return v;
}

// Reads the status variables as far as their kinds are known.
void ReadSettings(std::string_view vars, QueryEvent& q) {
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= vars.size(); };
  while (at < vars.size()) {
    const uint8_t code = static_cast<uint8_t>(vars[at++]);
    size_t length = 0;
    switch (code) {
      case 0:  // flags2
        if (!need(4)) return;
        q.flags2 = static_cast<uint32_t>(Little(vars, at, 4));
        length = 4;
        break;
      case 1:  // sql_mode
        if (!need(8)) return;
        q.sqlMode = Little(vars, at, 8);
        length = 8;
        break;
      case 2:  // catalog, with its terminating zero
        if (!need(1)) return;
        length = 1 + static_cast<unsigned char>(vars[at]) + 1;
        break;
      case 3:  // auto_increment increment and offset
        length = 4;
        break;
      case 4:  // character_set_client, collation_connection, collation_server
        if (!need(6)) return;
        q.clientCharset = static_cast<uint16_t>(Little(vars, at, 2));
        q.connectionCollation = static_cast<uint16_t>(Little(vars, at + 2, 2));
        q.serverCollation = static_cast<uint16_t>(Little(vars, at + 4, 2));
        length = 6;
        break;
      case 5:  // time zone
      case 6:  // catalog
        if (!need(1)) return;
        length = 1 + static_cast<unsigned char>(vars[at]);
        break;
      case 7:   // lc_time_names
      case 8:   // collation_database
      case 18:  // default collation for utf8mb4
        length = 2;
        break;
      case 9:    // table map for update
      case 17:   // DDL logged with its xid
      case 129:  // xid
        length = 8;
        break;
      case 10:  // master data written
        length = 4;
        break;
      case 11: {  // invoker: user and host, each with its length
        if (!need(1)) return;
        size_t user = 1 + static_cast<unsigned char>(vars[at]);
        if (!need(user + 1)) return;
        length = user + 1 + static_cast<unsigned char>(vars[at + user]);
        break;
      }
      case 12: {  // updated databases: a count and zero-terminated names
        if (!need(1)) return;
        const unsigned count = static_cast<unsigned char>(vars[at]);
        size_t p = at + 1;
        constexpr unsigned kOverMax = 254;
        for (unsigned i = 0; count != kOverMax && i < count; ++i) {
          const size_t zero = vars.find('\0', p);
          if (zero == std::string_view::npos) return;
          p = zero + 1;
        }
        length = p - at;
        break;
      }
      case 13:   // microseconds
      case 128:  // high-resolution now
        length = 3;
        break;
      case 16:   // explicit_defaults_for_timestamp
      case 19:   // sql_require_primary_key
      case 20:   // default_table_encryption
      case 130:  // GTID flags
        length = 1;
        break;
      default:
        return;
    }
    at += length;
  }
}

}  // namespace

bool QueryEvent::ForeignKeyChecksOff() const { return flags2 && (*flags2 & kNoForeignKeyChecks); }
bool QueryEvent::UniqueChecksOff() const { return flags2 && (*flags2 & kRelaxedUniqueChecks); }

QueryEvent ParseQueryEvent(std::string_view event, size_t checksumSize) {
  // thread (4), time (4), database name's length (1), error (2), status variables' length (2)
  constexpr size_t kFixed = 4 + 4 + 1 + 2 + 2;
  if (event.size() < kEventHeaderSize + kFixed + checksumSize) throw std::runtime_error("query event too short");
  const std::string_view body = event.substr(kEventHeaderSize, event.size() - kEventHeaderSize - checksumSize);
  const size_t databaseLength = static_cast<unsigned char>(body[8]);
  const size_t varsLength = Little(body, 11, 2);
  if (kFixed + varsLength + databaseLength + 1 > body.size()) throw std::runtime_error("query event too short");
  QueryEvent q;
  ReadSettings(body.substr(kFixed, varsLength), q);
  q.database = std::string(body.substr(kFixed + varsLength, databaseLength));
  q.statement = std::string(body.substr(kFixed + varsLength + databaseLength + 1));
  return q;
}

}  // namespace binlog
