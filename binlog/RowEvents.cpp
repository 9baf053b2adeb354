/*
 * Reads the binary log's Table_map and row events only as far as a replay needs, without decoding
 * any value. Reader walks an event body front to back and throws on any read past its end.
 * ParseTableMap records each column's type and metadata, and WithDatabase rewrites the database
 * name. ParseRowsEvent and WithStatementEnd touch only the fixed part of a row event. CountRows
 * finds the row count by skipping each value by its length, which it learns from the Table_map's
 * types and metadata, so it needs the TableMap of the same table.
 */
#include "binlog/RowEvents.h"

#include <stdexcept>

#include "binlog/Event.h"

namespace binlog {
namespace {

namespace column {
constexpr uint8_t kTiny = 1, kShort = 2, kLong = 3, kFloat = 4, kDouble = 5, kNull = 6, kTimestamp = 7, kLongLong = 8,
                  kInt24 = 9, kDate = 10, kTime = 11, kDateTime = 12, kYear = 13, kNewDate = 14, kVarchar = 15,
                  kBit = 16, kTimestamp2 = 17, kDateTime2 = 18, kTime2 = 19, kJson = 245, kNewDecimal = 246,
                  kEnum = 247, kSet = 248, kTinyBlob = 249, kMediumBlob = 250, kLongBlob = 251, kBlob = 252,
                  kVarString = 253, kString = 254, kGeometry = 255;
}

// Reads the bytes of one event body front to back; every read past its end throws.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}
  // Assembles n bytes little-endian into one value. n must be at most 8; the first byte read is
  // the lowest.
  uint64_t Fixed(size_t n) {
    Need(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<unsigned char>(b_[at_ + i])} << (8 * i);
    at_ += n;
    return v;
  }
  // https://mariadb.com/kb/en/protocol-data-types/#length-encoded-integers
  uint64_t Packed() {
    // A first byte below 251 is the value itself. Bytes 252, 253 and 254 announce 2, 3 and 8
    // further bytes. Bytes 251 and 255 throw.
    const uint8_t first = static_cast<uint8_t>(Fixed(1));
    if (first < 251) return first;
    if (first == 252) return Fixed(2);
    if (first == 253) return Fixed(3);
    if (first == 254) return Fixed(8);
    throw std::runtime_error("a length that is not one");
  }
  std::string_view Bytes(size_t n) {
    Need(n);
    const std::string_view v = b_.substr(at_, n);
    at_ += n;
    return v;
  }
  void Skip(size_t n) { Bytes(n); }
  size_t At() const { return at_; }
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  void Need(size_t n) const {
    // at_ never passes b_.size(), so the subtraction cannot wrap, and n is compared with the bytes
    // still left.
    if (n > b_.size() - at_) throw std::runtime_error("row event shorter than what it holds");
  }
  std::string_view b_;
  size_t at_ = 0;
};

// The part between the fixed header and the trailing checksum. It throws when the event cannot
// hold both.
std::string_view Body(std::string_view event, const FormatDescription& format) {
  if (event.size() < kEventHeaderSize + format.checksumSize) throw std::runtime_error("event too short");
  return event.substr(kEventHeaderSize, event.size() - kEventHeaderSize - format.checksumSize);
}

// Table ids take 6 bytes, or 4 in the oldest formats (a fixed part of 6 bytes).
uint64_t TableId(Reader& r, size_t postHeader) { return r.Fixed(postHeader == 6 ? 4 : 6); }

// The count of metadata bytes each column type takes in a Table_map. Types not listed take none,
// and ParseTableMap stores 0 for them.
size_t MetadataBytes(uint8_t type) {
  switch (type) {
    case column::kFloat:
    case column::kDouble:
    case column::kTinyBlob:
    case column::kMediumBlob:
    case column::kLongBlob:
    case column::kBlob:
    case column::kGeometry:
    case column::kJson:
    case column::kTimestamp2:
    case column::kDateTime2:
    case column::kTime2:
      return 1;
    case column::kVarchar:
    case column::kVarString:
    case column::kBit:
    case column::kNewDecimal:
    case column::kString:
    case column::kEnum:
    case column::kSet:
      return 2;
    default:
      return 0;
  }
}

// Each full group of 9 digits takes 4 bytes, and the leftover digits are looked up in kDigitBytes,
// separately for the integer part and the fraction. For example, precision 10 and scale 2 give
// whole 8 → 0 + 4, and scale 2 → 0 + 1, so 5 bytes.
size_t DecimalBytes(unsigned precision, unsigned scale) {
  static constexpr size_t kDigitBytes[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
  const unsigned whole = precision - scale;
  return whole / 9 * 4 + kDigitBytes[whole % 9] + scale / 9 * 4 + kDigitBytes[scale % 9];
}

// Skips one stored value; false for a type whose length is not known here.
bool SkipValue(Reader& r, uint8_t type, uint16_t meta) {
  // Both helpers return true so that each case can end in a single return. Reader throws if the
  // value runs past the event.
  auto fixed = [&](size_t n) {
    r.Skip(n);
    return true;
  };
  auto prefixed = [&](size_t prefix) {
    r.Skip(r.Fixed(prefix));
    return true;
  };
  switch (type) {
    case column::kTiny:
    case column::kYear:
      return fixed(1);
    case column::kShort:
      return fixed(2);
    case column::kInt24:
    case column::kDate:
    case column::kNewDate:
    case column::kTime:
      return fixed(3);
    case column::kLong:
    case column::kFloat:
    case column::kTimestamp:
      return fixed(4);
    case column::kLongLong:
    case column::kDouble:
    case column::kDateTime:
      return fixed(8);
    case column::kNull:
      return true;
    case column::kTimestamp2:
      // Example: meta 3 → 4 + 2 = 6 bytes. Meta 0 → 4 bytes.
      return fixed(4 + (meta + 1u) / 2);
    case column::kDateTime2:
      return fixed(5 + (meta + 1u) / 2);
    case column::kTime2:
      return fixed(3 + (meta + 1u) / 2);
    case column::kNewDecimal:
      // A scale above the precision would make precision − scale wrap in DecimalBytes, so that
      // value is reported as unknown.
      if ((meta & 0xFF) > (meta >> 8)) return false;
      return fixed(DecimalBytes(meta >> 8, meta & 0xFF));
    case column::kBit:
      // Example: meta 0x0203 → 2 whole bytes plus 1 for the nonzero low byte = 3 bytes.
      return fixed((meta >> 8) + ((meta & 0xFF) ? 1 : 0));
    case column::kVarchar:
    case column::kVarString:
      return prefixed(meta > 255 ? 2 : 1);
    case column::kTinyBlob:
    case column::kMediumBlob:
    case column::kLongBlob:
    case column::kBlob:
    case column::kGeometry:
    case column::kJson:
      // For these types meta is the width of the length prefix itself, so only 1 to 4 can be read.
      if (meta < 1 || meta > 4) return false;
      return prefixed(meta);
    case column::kString: {
      // ParseTableMap stores kString metadata with its first byte high, so the high byte here is
      // that first byte.
      const uint8_t real = static_cast<uint8_t>(meta >> 8);
      if (real == column::kEnum || real == column::kSet) return fixed(meta & 0xFF);
      // Trace for meta 0xFE28: (0xFE2 & 0x300) = 0x200, then ^ 0x300 = 0x100, plus 0x28 = 296.
      // That exceeds 255, so the prefix is 2 bytes.
      const unsigned length = (((meta >> 4) & 0x300) ^ 0x300) + (meta & 0xFF);
      return prefixed(length > 255 ? 2 : 1);
    }
    default:
      return false;
  }
}

size_t CountBits(std::string_view bitmap, size_t columns) {
  size_t n = 0;
  // The bitmap must hold (columns + 7) / 8 bytes. Bit i sits in byte i/8, counting from the lowest
  // bit.
  for (size_t i = 0; i < columns; ++i) n += (static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1;
  return n;
}

bool Bit(std::string_view bitmap, size_t i) { return (static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1; }

// Skips one row image; false when a value's length is not known.
bool SkipImage(Reader& r, std::string_view present, const TableMap& map) {
  // The image's null bitmap has one bit per present column only. For example, 10 columns with 3
  // present give a 1-byte null bitmap.
  const size_t columns = map.columnTypes.size();
  const std::string_view nulls = r.Bytes((CountBits(present, columns) + 7) / 8);
  size_t nth = 0;
  for (size_t i = 0; i < columns; ++i) {
    if (!Bit(present, i)) continue;
    // nth advances only for present columns, which matches the null bitmap's packing.
    const bool isNull = Bit(nulls, nth++);
    if (!isNull && !SkipValue(r, static_cast<uint8_t>(map.columnTypes[i]), map.metadata[i])) return false;
  }
  return true;
}

}  // namespace

namespace {
// Declared here because CountRows, defined above it, calls it.
std::optional<uint64_t> CountRowsOf(std::string_view event, const FormatDescription& format, const TableMap& map);
}  // namespace

bool IsRowsEvent(uint8_t t) {
  // The accepted ranges are 23–25, 30–32 and 166–171.
  return (t >= type::kWriteRowsV1 && t <= type::kDeleteRowsV1) || (t >= type::kWriteRows && t <= type::kDeleteRows) ||
         (t >= type::kWriteRowsCompressedV1 && t <= type::kDeleteRowsCompressed);
}

RowChange ChangeOf(uint8_t t) {
  // The compressed types cycle insert, update, delete twice, hence % 3. For example, 169 → (169 −
  // 166) % 3 = 0 → Insert, and 31 → 1 → Update.
  const int k = t >= type::kWriteRowsCompressedV1 ? (t - type::kWriteRowsCompressedV1) % 3
                : t >= type::kWriteRows           ? t - type::kWriteRows
                                                  : t - type::kWriteRowsV1;
  return k == 0 ? RowChange::Insert : k == 1 ? RowChange::Update : RowChange::Delete;
}

TableMap ParseTableMap(std::string_view event, const FormatDescription& format) {
  Reader r(Body(event, format));
  TableMap m;
  // The fixed part is 8 bytes unless the format description says otherwise.
  const size_t postHeader = format.PostHeaderLength(type::kTableMap, 8);
  m.tableId = TableId(r, postHeader);
  // Skips what remains of the fixed part after the table id. With 8 bytes that is 2.
  r.Skip(postHeader - (postHeader == 6 ? 4 : 6));
  // An offset into the whole event, not the body. WithDatabase splices the new name there.
  m.databaseAt = kEventHeaderSize + r.At();
  m.database = std::string(r.Bytes(r.Fixed(1)));
  // Skips the one byte that follows each name. WithDatabase also keeps that byte in place by
  // copying from just after the old name.
  r.Skip(1);
  m.table = std::string(r.Bytes(r.Fixed(1)));
  r.Skip(1);
  const uint64_t columns = r.Packed();
  m.columnTypes = std::string(r.Bytes(columns));
  const uint64_t metadataLength = r.Packed();
  // A separate Reader confines the metadata reads to their declared block. Types that need more
  // metadata than the block holds throw. Bytes left over are ignored, and nothing after the block
  // is read.
  Reader meta(r.Bytes(metadataLength));
  for (const char c : m.columnTypes) {
    const uint8_t t = static_cast<uint8_t>(c);
    const size_t n = MetadataBytes(t);
    uint16_t v = 0;
    if (n == 1) {
      v = static_cast<uint16_t>(meta.Fixed(1));
    } else if (n == 2) {
      const uint16_t first = static_cast<uint16_t>(meta.Fixed(1)), second = static_cast<uint16_t>(meta.Fixed(1));
      // Little-endian for lengths; type and length (or precision and scale) in that order otherwise.
      const bool littleEndian = t == column::kVarchar || t == column::kVarString || t == column::kBit;
      // Example: varchar bytes 0x2C, 0x01 → 300. For kString the first byte lands high, as
      // SkipValue expects.
      v = littleEndian ? static_cast<uint16_t>(first | second << 8) : static_cast<uint16_t>(first << 8 | second);
    }
    m.metadata.push_back(v);
  }
  return m;
}

std::string WithDatabase(std::string_view event, const TableMap& map, std::string_view database,
                         const FormatDescription& format) {
  // The name's length must fit the single length byte written below.
  if (database.size() > 255) throw std::runtime_error("a database name longer than a Table_map holds");
  std::string out(event.substr(0, map.databaseAt));
  out.push_back(static_cast<char>(database.size()));
  out.append(database);
  // Keeps the byte after the old name, the rest of the body and the old checksum bytes.
  // RenewChecksum then overwrites the checksum.
  out.append(event.substr(map.databaseAt + 1 + map.database.size()));
  const uint32_t size = static_cast<uint32_t>(out.size());
  const EventHeader h = ParseEventHeader(event);
  // A next position of 0 stays 0. Otherwise it is h.Position() plus the new size.
  const uint32_t next = h.nextPosition == 0 ? 0 : h.Position() + size;
  for (int i = 0; i < 4; ++i) {
    // Size sits at header bytes 9–12 and next position at 13–16, both little-endian.
    out[9 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    out[13 + i] = static_cast<char>((next >> (8 * i)) & 0xFF);
  }
  // Runs last so that the rewritten size, position and name are the bytes it covers.
  RenewChecksum(out, format);
  return out;
}

namespace {

constexpr uint16_t kStatementEnd = 0x0001;

// Where a row event's flags stand.
size_t FlagsAt(std::string_view event, const FormatDescription& format) {
  // The event type is header byte 4.
  const uint8_t t = static_cast<uint8_t>(event[4]);
  // Version 2 events default to a 10-byte fixed part and the others to 8. Only the table id width
  // depends on it here.
  const size_t postHeader = format.PostHeaderLength(t, t >= type::kWriteRows && t <= type::kDeleteRows ? 10 : 8);
  // The flags come right after the table id, which is 4 or 6 bytes as in TableId.
  const size_t at = kEventHeaderSize + (postHeader == 6 ? 4 : 6);
  if (event.size() < at + 2 + format.checksumSize) throw std::runtime_error("row event too short");
  return at;
}

}  // namespace

RowsEvent ParseRowsEvent(std::string_view event, const FormatDescription& format) {
  const size_t flagsAt = FlagsAt(event, format);
  RowsEvent e;
  Reader r(event.substr(kEventHeaderSize));
  // Reads the table id at the same 4- or 6-byte width FlagsAt used.
  e.tableId = r.Fixed(flagsAt - kEventHeaderSize);
  e.endsStatement = (r.Fixed(2) & kStatementEnd) != 0;
  return e;
}

std::string WithStatementEnd(std::string_view event, const FormatDescription& format) {
  std::string out(event);
  // The flags are little-endian, so bit 0x0001 lies in their first byte. Only that bit is set, and
  // the other flags are kept.
  out[FlagsAt(event, format)] |= static_cast<char>(kStatementEnd);
  RenewChecksum(out, format);
  return out;
}

std::optional<uint64_t> CountRows(std::string_view event, const FormatDescription& format, const TableMap& map) {
  try {
    // Reader and Body throw std::runtime_error when values run past the end. That case is turned
    // into no count instead of an error.
    return CountRowsOf(event, format, map);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // values that run past the event's end
  }
}

namespace {

std::optional<uint64_t> CountRowsOf(std::string_view event, const FormatDescription& format, const TableMap& map) {
  const uint8_t t = static_cast<uint8_t>(event[4]);
  // Compressed bodies are not read, so 166 and above give no count.
  if (t >= type::kWriteRowsCompressedV1) return std::nullopt;
  const bool v2 = t >= type::kWriteRows;
  Reader r(Body(event, format));
  const size_t postHeader = format.PostHeaderLength(t, v2 ? 10 : 8);
  r.Skip(postHeader);
  // Only a 10-byte fixed part holds the extra data's length, at body bytes 8–9, after the 6-byte
  // id and 2 flag bytes.
  if (v2 && postHeader == 10) {
    // The extra data's length counts its own two bytes, read above as part of the fixed part.
    const std::string_view body = Body(event, format);
    const size_t extra = static_cast<unsigned char>(body[8]) | static_cast<unsigned char>(body[9]) << 8;
    // A length of 2 means no extra data (skip 0). Less than 2 cannot count its own bytes.
    if (extra < 2) return std::nullopt;
    r.Skip(extra - 2);
  }
  const uint64_t columns = r.Packed();
  // The images are read with the Table_map's types, so a column count that differs would misread
  // them.
  if (columns != map.columnTypes.size()) return std::nullopt;
  const std::string_view before = r.Bytes((columns + 7) / 8);
  const bool update = ChangeOf(t) == RowChange::Update;
  // Only updates carry a second bitmap, for the after image. Other changes have one image per row.
  const std::string_view after = update ? r.Bytes((columns + 7) / 8) : before;
  uint64_t rows = 0;
  // Each row is one image, or a before and after image pair for updates. A trailing partial row
  // throws and becomes no count.
  while (!r.AtEnd()) {
    if (!SkipImage(r, before, map)) return std::nullopt;
    if (update && !SkipImage(r, after, map)) return std::nullopt;
    ++rows;
  }
  return rows;
}

}  // namespace

}  // namespace binlog
