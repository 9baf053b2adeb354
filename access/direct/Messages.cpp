/*
 * Decodes the server's reply payloads: OK, error and EOF packets, result-set terminators, column
 * definitions and text-protocol rows. Each parser checks the header byte first and throws
 * MySQLError with CR_MALFORMED_PACKET, naming what it expected and the byte it got. Column
 * definitions get NUM_FLAG set here from their type. Row values are left as views into the payload
 * rather than copied, so they stay valid only as long as the payload does.
 */
#include "access/direct/Messages.h"

#include <string>

#include "access/direct/Framing.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"

namespace db::direct {
namespace {

constexpr size_t kSqlStateSize = 5;
// The length that must precede the fixed fields: charset 2, length 4, type 1, flags 2, decimals 1
// and 2 skipped bytes add up to 12.
constexpr uint64_t kColumnFixedFieldsSize = 0x0C;
constexpr uint32_t kNumFlag = 32768;
constexpr uint8_t kTypeTimestamp = 7, kTypeInt24 = 9, kTypeYear = 13, kTypeNewDecimal = 246;

// Always two upper-case digits after "0x", for example 0xA5 gives "0xA5" and 7 gives "0x07", so
// error texts show the byte exactly.
std::string Hex(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

// "expected <what>, got <first byte>" for a reply whose header byte is wrong.
[[noreturn]] void WrongHeader(const char* expected, uint8_t got) {
  throw MySQLError(CR_MALFORMED_PACKET,
                   std::string("Malformed packet: expected ") + expected + ", got a packet starting with " + Hex(got));
}

// https://dev.mysql.com/doc/c-api/8.0/en/c-api-data-structures.html (IS_NUM)
bool IsNumeric(const ColumnDef& c) {
  // A timestamp counts as numeric only at display length 14 or 8; the other types count when their
  // code is at most kTypeInt24, or when they are YEAR or NEWDECIMAL.
  if (c.type == kTypeTimestamp) return c.length == 14 || c.length == 8;
  return c.type <= kTypeInt24 || c.type == kTypeYear || c.type == kTypeNewDecimal;
}

}  // namespace

OkPacket ParseOk(std::string_view payload) {
  WireReader r(payload);
  uint8_t header = r.U8();
  // An EOF header is accepted too, since the same parser reads the OK packet that ends a result
  // when EOF packets are deprecated.
  if (header != kOkHeader && header != kEofHeader) WrongHeader("an OK packet (0x00 or 0xFE)", header);
  OkPacket ok;
  ok.affectedRows = r.LenencInt();
  ok.lastInsertId = r.LenencInt();
  ok.statusFlags = r.U16();
  ok.warnings = r.U16();
  return ok;  // the info text and session-state changes that may follow are of no use to us
}

ServerError ParseErr(std::string_view payload) {
  WireReader r(payload);
  if (const uint8_t header = r.U8(); header != kErrHeader) WrongHeader("an error packet (0xFF)", header);
  uint16_t code = r.U16();
  // The '#' marker and its five-character SQL state are optional; whatever follows is taken as the
  // message.
  if (!r.AtEnd() && r.Peek() == '#') r.Skip(1 + kSqlStateSize);
  return ServerError(code, std::string(r.Rest()));
}

uint16_t ParseEof(std::string_view payload) {
  WireReader r(payload);
  if (const uint8_t header = r.U8(); header != kEofHeader) WrongHeader("an EOF packet (0xFE)", header);
  // Only the warning count is skipped; the status flags after it are the result.
  r.U16();  // warnings
  return r.U16();
}

// A row whose first value has the 8-byte length prefix also starts with kEofHeader, but it fills a
// full packet, so only a payload shorter than kMaxPacketSize can be a terminator.
bool IsResultTerminator(std::string_view payload) {
  return !payload.empty() && static_cast<uint8_t>(payload[0]) == kEofHeader && payload.size() < kMaxPacketSize;
}

// With deprecated EOF the terminator is an OK packet behind an EOF header, otherwise a classic EOF
// packet; only the status flags are returned either way.
uint16_t ParseResultTerminator(std::string_view payload, bool deprecateEof) {
  return deprecateEof ? ParseOk(payload).statusFlags : ParseEof(payload);
}

ColumnDef ParseColumnDefinition(std::string_view payload) {
  WireReader r(payload);
  ColumnDef c;
  r.LenencString();  // catalog, always "def"
  c.db = r.LenencString();
  c.table = r.LenencString();
  c.orgTable = r.LenencString();
  c.name = r.LenencString();
  c.orgName = r.LenencString();
  // A different length means the packet is not laid out as expected, so reading on would misplace
  // every field after it.
  if (const uint64_t n = r.LenencInt(); n != kColumnFixedFieldsSize)
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed column definition: expected fixed fields of " +
                                              std::to_string(kColumnFixedFieldsSize) + " bytes, got " +
                                              std::to_string(n));
  c.charsetnr = r.U16();
  c.length = r.U32();
  c.type = r.U8();
  c.flags = r.U16();
  c.decimals = r.U8();
  // The two trailing filler bytes are skipped; anything after them is left unread.
  r.Skip(2);
  // The server leaves NUM_FLAG to the client library, which sets it from the type; so do we,
  // so that both modes report the same flags.
  if (IsNumeric(c)) c.flags |= kNumFlag;
  return c;
}

namespace {

[[noreturn]] void MalformedRow(const std::string& why) {
  throw MySQLError(CR_MALFORMED_PACKET, "Malformed row: " + why);
}

}  // namespace

// Parsed in place rather than through WireReader: this runs for every value of every row.
void ParseTextRow(std::string_view payload, FieldValue* values, size_t count) {
  // p walks the payload and is checked against end before each read, so a short payload throws and
  // is never read past.
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  const auto* const end = p + payload.size();
  for (size_t i = 0; i < count; ++i) {
    FieldValue& v = values[i];
    if (p == end)
      MalformedRow("expected " + std::to_string(count) + " values (one per column), got " + std::to_string(i));
    uint64_t n = *p++;
    // Prefixes below kNullMarker are the length itself; kNullMarker marks NULL, and the larger
    // ones announce a longer length.
    if (n >= kNullMarker) {
      if (n == kNullMarker) {
        v = FieldValue{};
        continue;
      }
      if (n == 0xFF) MalformedRow("invalid length-encoded integer prefix 0xFF");
      // The width is 2 for 0xFC, 3 for 0xFD and 8 for 0xFE.
      const size_t width = n == 0xFC ? 2 : n == 0xFD ? 3 : 8;
      if (static_cast<size_t>(end - p) < width) MalformedRow("truncated length of value " + std::to_string(i + 1));
      n = 0;
      // Little-endian: with prefix 0xFC and bytes 0x34 0x12, k=1 gives 0x12, then k=0 gives
      // 0x1234.
      for (size_t k = width; k-- > 0;) n = (n << 8) | p[k];
      p += width;
    }
    // Checked before p moves, so a length claiming more than is left throws instead of pointing
    // past the payload.
    if (n > static_cast<uint64_t>(end - p))
      MalformedRow("value " + std::to_string(i + 1) + " needs " + std::to_string(n) + " bytes, " +
                   std::to_string(end - p) + " left");
    v.data = reinterpret_cast<const char*>(p);
    v.length = static_cast<size_t>(n);
    v.isNull = false;
    p += n;
  }
  // Bytes left over after the last column mean the row and the column count disagree, and that is
  // treated as an error too.
  if (p != end)
    MalformedRow("expected " + std::to_string(count) + " values (one per column), got " + std::to_string(end - p) +
                 " more bytes after them");
}

}  // namespace db::direct
