#pragma once
// Zstandard streams for compressed scripts. The library's calls live in Zstd.cpp alone.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace dump {

// The level of compressed runs: the fastest of the positive levels, which on text tables stores
// 40 % less than the negative ones for little more CPU (bench/README.md).
inline constexpr int kScriptCompressionLevel = 1;

// Compresses one frame on the calling thread (no worker threads: the library's multi-threaded
// frames differ, and a build without threads has none), so that the bytes depend on the input
// and the level alone; every compressed block goes to the sink as it is made.
class ZstdCompressor {
 public:
  using Sink = std::function<void(const char* data, size_t size)>;
  // Throws std::runtime_error when the library refuses the level.
  ZstdCompressor(int level, Sink sink);
  ~ZstdCompressor();
  ZstdCompressor(const ZstdCompressor&) = delete;
  ZstdCompressor& operator=(const ZstdCompressor&) = delete;

  void Write(const char* data, size_t size);
  // Ends the frame; nothing may be written after it.
  void End();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decompresses a stream of frames fed in pieces.
class ZstdDecompressor {
 public:
  ZstdDecompressor();
  ~ZstdDecompressor();
  ZstdDecompressor(const ZstdDecompressor&) = delete;
  ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

  // Takes what it can of in (advancing it) and writes up to outSize bytes; returns how many.
  // Throws std::runtime_error with the library's reason for corrupt data.
  size_t Step(std::string_view& in, char* out, size_t outSize);
  // True between frames: the input may end here.
  bool AtFrameEnd() const;
  // The input block size the library reads best in.
  static size_t InputSize();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dump
