/*
 * A WireReader holds a view of one payload and a position, pos_. Every read goes through Fixed or
 * Peek, and both call Need first. Multi-byte integers are Fixed slices assembled by LittleEndian.
 * Length-encoded values choose their width from their first byte. The Put functions append to a
 * caller's string in the same little-endian layout, so a value written by PutLenencInt reads back
 * through LenencInt.
 */
#include "access/direct/Wire.h"

#include "access/MySQLError.h"

namespace db::direct {

void WireReader::Need(size_t n) const {
  // The check compares n with Remaining() rather than computing pos_ + n, which a huge n could
  // wrap past the size.
  if (n > Remaining())
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: needs " + std::to_string(n) + " more bytes at offset " +
                                              std::to_string(pos_) + " of " + std::to_string(bytes_.size()));
}

uint8_t WireReader::Peek() const {
  Need(1);
  return static_cast<uint8_t>(bytes_[pos_]);
}

uint8_t WireReader::U8() {
  uint8_t v = Peek();
  ++pos_;
  return v;
}

namespace {
uint64_t LittleEndian(std::string_view b) {
  uint64_t v = 0;
  // This walks from the last byte to the first, so byte 0 ends up lowest: the bytes 01 02 give
  // 0x0201.
  for (size_t i = b.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[i]);
  return v;
}
}  // namespace

uint16_t WireReader::U16() { return static_cast<uint16_t>(LittleEndian(Fixed(2))); }
uint32_t WireReader::U24() { return static_cast<uint32_t>(LittleEndian(Fixed(3))); }
uint32_t WireReader::U32() { return static_cast<uint32_t>(LittleEndian(Fixed(4))); }
uint64_t WireReader::U64() { return LittleEndian(Fixed(8)); }

std::string_view WireReader::Fixed(size_t n) {
  Need(n);
  // The returned view points into the reader's bytes, so it lives only as long as the buffer the
  // reader was built on.
  std::string_view v = bytes_.substr(pos_, n);
  pos_ += n;
  return v;
}

std::string_view WireReader::Rest() { return Fixed(Remaining()); }

std::string_view WireReader::NulTerminated() {
  size_t end = bytes_.find('\0', pos_);
  if (end == std::string_view::npos)
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: unterminated string at offset " + std::to_string(pos_));
  std::string_view v = bytes_.substr(pos_, end - pos_);
  pos_ = end + 1;
  return v;
}

std::string_view WireReader::NulTerminatedOrRest() {
  size_t end = bytes_.find('\0', pos_);
  // With no NUL, every remaining byte is taken; otherwise the NUL is consumed as in NulTerminated.
  if (end == std::string_view::npos) return Rest();
  return NulTerminated();
}

std::optional<uint64_t> WireReader::LenencIntOrNull() {
  uint8_t first = U8();
  // A first byte of 0..0xFA is the value itself. After 0xFC, 0xFD or 0xFE come 2, 3 or 8
  // little-endian bytes: FC 34 12 gives 0x1234.
  if (first < 0xFB) return first;
  switch (first) {
    case kNullMarker:
      return std::nullopt;
    case 0xFC:
      return U16();
    case 0xFD:
      return U24();
    case 0xFE:
      return U64();
  }
  // Only 0xFF gets here, since 0xFB to 0xFE each return above.
  throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: invalid length-encoded integer prefix 0xFF");
}

uint64_t WireReader::LenencInt() {
  std::optional<uint64_t> v = LenencIntOrNull();
  if (!v) throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: unexpected NULL marker");
  return *v;
}

std::string_view WireReader::LenencString() {
  uint64_t n = LenencInt();
  // The length is clamped before the cast to size_t, so a length larger than a 32-bit size_t still
  // fails the check instead of being truncated to a small value.
  if (n > Remaining()) Need(n > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(n));
  return Fixed(static_cast<size_t>(n));
}

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

namespace {
void PutLittleEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
}
}  // namespace

void PutU16(std::string& out, uint16_t v) { PutLittleEndian(out, v, 2); }
void PutU24(std::string& out, uint32_t v) { PutLittleEndian(out, v, 3); }
void PutU32(std::string& out, uint32_t v) { PutLittleEndian(out, v, 4); }
void PutU64(std::string& out, uint64_t v) { PutLittleEndian(out, v, 8); }

void PutLenencInt(std::string& out, uint64_t v) {
  // Values from 0xFB up cannot be one byte, because those bytes are the markers: 300 is written as
  // FC 2C 01.
  if (v < 0xFB) {
    PutU8(out, static_cast<uint8_t>(v));
  } else if (v <= 0xFFFF) {
    PutU8(out, 0xFC);
    PutLittleEndian(out, v, 2);
  } else if (v <= 0xFFFFFF) {
    PutU8(out, 0xFD);
    PutLittleEndian(out, v, 3);
  } else {
    // Values above 0xFFFFFF always take the full 8 bytes.
    PutU8(out, 0xFE);
    PutLittleEndian(out, v, 8);
  }
}

void PutLenencString(std::string& out, std::string_view s) {
  PutLenencInt(out, s.size());
  out.append(s);
}

void PutNulTerminated(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

}  // namespace db::direct
