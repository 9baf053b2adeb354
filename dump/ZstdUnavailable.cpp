// Builds without the Zstandard library: compressed scripts can be neither written nor read.
#include <stdexcept>

#include "dump/Zstd.h"

namespace dump {

namespace {
// Thrown by every constructor and stream call, so a build without the library fails only when a
// compressed script is actually written or read.
[[noreturn]] void Unavailable() {
  throw std::runtime_error("Compressed scripts (.sql.zst) are not available in this build");
}
}  // namespace

// Lets callers find this out before they construct a compressor.
bool CompressionAvailable() { return false; }

struct ZstdCompressor::State {};
ZstdCompressor::ZstdCompressor(int, Sink) { Unavailable(); }
ZstdCompressor::~ZstdCompressor() = default;
void ZstdCompressor::Write(const char*, size_t) { Unavailable(); }
void ZstdCompressor::End() { Unavailable(); }

struct ZstdDecompressor::State {};
ZstdDecompressor::ZstdDecompressor() { Unavailable(); }
ZstdDecompressor::~ZstdDecompressor() = default;
size_t ZstdDecompressor::Step(std::string_view&, char*, size_t) { Unavailable(); }
// These two answer without throwing; InputSize gives a fixed block of 131072 bytes.
bool ZstdDecompressor::AtFrameEnd() const { return false; }
size_t ZstdDecompressor::InputSize() { return 1 << 17; }

}  // namespace dump
