/*
 * Turns a format-description event into the checksum size and post-header lengths that the later
 * events of the same file are read with, and checks or rewrites the CRC32 that closes those
 * events.
 */
#include "binlog/FormatDescription.h"

#include <stdexcept>

#include "binlog/Crc32.h"
#include "binlog/Event.h"

namespace binlog {
namespace {

// binlog version (2), server version (50), creation time (4), common header length (1)
constexpr size_t kFixedPart = 2 + 50 + 4 + 1;
// The checksum algorithm's byte and the event's own checksum close the event.
constexpr size_t kAlgorithmAndChecksum = 1 + 4;

uint32_t StoredChecksum(std::string_view event) {
  const auto* p = reinterpret_cast<const unsigned char*>(event.data() + event.size() - 4);
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

size_t FormatDescription::PostHeaderLength(uint8_t eventType, size_t fallback) const {
  // Type t is at index t - 1 in the table, so a query event (type 2) reads byte 1. Type 0 or a
  // type past the table gets the fallback.
  if (eventType == 0 || eventType > postHeaderLengths.size()) return fallback;
  return static_cast<unsigned char>(postHeaderLengths[eventType - 1]);
}

FormatDescription ParseFormatDescription(std::string_view event) {
  if (event.size() < kEventHeaderSize + kFixedPart + kAlgorithmAndChecksum)
    throw std::runtime_error("format description event too short");
  FormatDescription f;
  // The algorithm byte is the fifth from the end. 0 means no checksum; any other value is taken as
  // CRC32 with four bytes.
  f.checksumSize = event[event.size() - kAlgorithmAndChecksum] == 0 ? 0 : 4;
  const size_t from = kEventHeaderSize + kFixedPart;
  // The lengths run from byte 76 (19 + 57) up to the algorithm byte.
  f.postHeaderLengths = std::string(event.substr(from, event.size() - kAlgorithmAndChecksum - from));
  return f;
}

void RenewChecksum(std::string& event, const FormatDescription& format) {
  if (format.checksumSize == 0 || event.size() < kEventHeaderSize + 4) return;
  // The CRC covers every byte but the last four and is written back least significant byte first.
  // Events too short to hold a checksum are left as they are.
  const uint32_t crc = Crc32(std::string_view(event).substr(0, event.size() - 4));
  for (int i = 0; i < 4; ++i) event[event.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

bool ChecksumHolds(std::string_view event, const FormatDescription& format) {
  if (format.checksumSize == 0) return true;
  if (event.size() < kEventHeaderSize + 4) return false;
  return Crc32(event.substr(0, event.size() - 4)) == StoredChecksum(event);
}

}  // namespace binlog
