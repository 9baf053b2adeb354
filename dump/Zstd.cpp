#include "dump/Zstd.h"

#include <zstd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dump {

namespace {

size_t Checked(size_t rc) {
  if (ZSTD_isError(rc)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(rc));
  return rc;
}

}  // namespace

struct ZstdCompressor::State {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  std::vector<char> out = std::vector<char>(ZSTD_CStreamOutSize());
  Sink sink;
  ~State() { ZSTD_freeCCtx(ctx); }

  // Runs the library until it has taken all of in (and, when ending, flushed the frame).
  void Drive(const char* data, size_t size, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{data, size, 0};
    for (;;) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const size_t left = Checked(ZSTD_compressStream2(ctx, &o, &in, mode));
      if (o.pos > 0) sink(out.data(), o.pos);
      const bool done = mode == ZSTD_e_continue ? in.pos == in.size : left == 0;
      if (done) return;
    }
  }
};

ZstdCompressor::ZstdCompressor(int level, Sink sink) : state_(std::make_unique<State>()) {
  if (!state_->ctx) throw std::bad_alloc();
  state_->sink = std::move(sink);
  Checked(ZSTD_CCtx_setParameter(state_->ctx, ZSTD_c_compressionLevel, level));
  // The checksum lets a reader tell a damaged file from a whole one.
  Checked(ZSTD_CCtx_setParameter(state_->ctx, ZSTD_c_checksumFlag, 1));
}

ZstdCompressor::~ZstdCompressor() = default;

void ZstdCompressor::Write(const char* data, size_t size) { state_->Drive(data, size, ZSTD_e_continue); }

void ZstdCompressor::End() { state_->Drive(nullptr, 0, ZSTD_e_end); }

struct ZstdDecompressor::State {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  bool atFrameEnd = false;  // an empty input is not a whole stream
  ~State() { ZSTD_freeDCtx(ctx); }
};

ZstdDecompressor::ZstdDecompressor() : state_(std::make_unique<State>()) {
  if (!state_->ctx) throw std::bad_alloc();
}

ZstdDecompressor::~ZstdDecompressor() = default;

size_t ZstdDecompressor::Step(std::string_view& in, char* out, size_t outSize) {
  ZSTD_inBuffer i{in.data(), in.size(), 0};
  ZSTD_outBuffer o{out, outSize, 0};
  const size_t hint = Checked(ZSTD_decompressStream(state_->ctx, &o, &i));
  in.remove_prefix(i.pos);
  // 0: a frame has just ended and been flushed whole.
  if (hint == 0)
    state_->atFrameEnd = true;
  else if (i.pos > 0 || o.pos > 0)
    state_->atFrameEnd = false;
  return o.pos;
}

bool ZstdDecompressor::AtFrameEnd() const { return state_->atFrameEnd; }

size_t ZstdDecompressor::InputSize() { return ZSTD_DStreamInSize(); }

}  // namespace dump
