#pragma once
// What a file's format-description event says about the events after it: whether they end with a
// checksum, and the length of each type's fixed part after the common header.
// https://mariadb.com/kb/en/format_description_event/
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace binlog {

struct FormatDescription {
  size_t checksumSize = 4;  // 4 with CRC32 checksums, else 0
  std::string postHeaderLengths;

  // The fixed part's length of an event type; fallback when the format does not say.
  size_t PostHeaderLength(uint8_t eventType, size_t fallback) const;
};

// Throws std::runtime_error for an event too short to be one.
FormatDescription ParseFormatDescription(std::string_view event);

// Puts a new checksum at the end of an event whose bytes were changed (with CRC32 checksums).
void RenewChecksum(std::string& event, const FormatDescription& format);

// Whether the event's last four bytes are the CRC32 of the rest (true without checksums).
bool ChecksumHolds(std::string_view event, const FormatDescription& format);

}  // namespace binlog
