/*
 * Checks a TLS record header before its body is read. The content type must lie between
 * change_cipher_spec and heartbeat, and the major version byte must be 3; otherwise the bytes are
 * taken for plain text. The body length is read big-endian from the last two header bytes and
 * capped.
 */
#include "access/direct/TlsRecord.h"

#include <cstdint>
#include <string>

#include "access/direct/Tls.h"

namespace db::direct {
namespace {

constexpr size_t kMaxRecordBody = (size_t{1} << 14) + 2048;  // largest ciphertext a record may carry
constexpr uint8_t kFirstContentType = 20;                    // change_cipher_spec
constexpr uint8_t kLastContentType = 24;                     // heartbeat
constexpr uint8_t kRecordVersionMajor = 3;

}  // namespace

size_t TlsRecordBodySize(const char* header) {
  const auto type = static_cast<uint8_t>(header[0]);
  if (type < kFirstContentType || type > kLastContentType || static_cast<uint8_t>(header[1]) != kRecordVersionMajor)
    throw TlsError("the server sent bytes that are not TLS (a plain-text packet?) after the switch to TLS");
  // For example, 0x40 0x00 gives 16,384, within the cap of 18,432.
  const size_t body = size_t{static_cast<uint8_t>(header[3])} << 8 | static_cast<uint8_t>(header[4]);
  if (body > kMaxRecordBody)
    throw TlsError("the server sent a TLS record of " + std::to_string(body) + " bytes (at most " +
                   std::to_string(kMaxRecordBody) + " allowed)");
  return body;
}

}  // namespace db::direct
