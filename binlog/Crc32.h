#pragma once
// The CRC-32 (ISO-HDLC, polynomial 0xEDB88320) that binary-log events end with when the server's
// binlog_checksum is CRC32. Written here rather than taking zlib into both builds for one function.
#include <cstdint>
#include <string_view>

namespace binlog {

uint32_t Crc32(std::string_view bytes);

}  // namespace binlog
