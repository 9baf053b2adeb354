#pragma once
// The TLS record header, read by the TLS seams themselves: the channel below only moves bytes,
// so a seam asks it for one whole record at a time and checks each header, which names a server
// falling back to plain packets as such and not as a garbled record.
#include <cstddef>

namespace db::direct {

// https://www.rfc-editor.org/rfc/rfc8446#section-5.1 (record layer)
constexpr size_t kTlsRecordHeaderSize = 5;

// The length of the body the header announces; throws TlsError for bytes that are not a TLS
// record header or announce more than a record may carry.
size_t TlsRecordBodySize(const char* header);

}  // namespace db::direct
