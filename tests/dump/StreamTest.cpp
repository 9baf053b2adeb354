// The script's file stream: what it stores is what was written, in order, across its blocks and
// its writing thread; compressed, the bytes are those of a single-threaded compressor, the same
// on every system; a refused write is reported, never lost and never a hang.
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dump/DumpTypes.h"
#include "dump/Stream.h"
#include "dump/Zstd.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = dump::TFileStream::kBufferSize;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Text that compresses, with every byte value somewhere.
std::string SomeText(size_t bytes) {
  std::string s;
  for (uint32_t i = 0; s.size() < bytes; ++i) {
    s += "INSERT INTO t VALUES (" + std::to_string(i) + ",'";
    s += static_cast<char>(i * 2654435761u >> 24);
    s += std::string(i % 89, static_cast<char>('a' + i % 26)) + "');\r\n";
  }
  s.resize(bytes);
  return s;
}

// The library's own frame, made on the calling thread at the scripts' level with a checksum.
std::string SingleThreadedFrame(const std::string& text) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, dump::kScriptCompressionLevel);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
  std::string out;
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  for (ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
    if (mode == ZSTD_e_continue && text.empty()) continue;  // as the stream: no call without bytes
    for (;;) {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      const size_t left = ZSTD_compressStream2(ctx, &o, &in, mode);
      out.append(buffer.data(), o.pos);
      if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0) break;
    }
  }
  ZSTD_freeCCtx(ctx);
  return out;
}

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::NewTempFolder("tarvix-streamtest"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes text in uneven pieces, some larger than a block; returns what the listener saw.
  std::string Write(const std::string& path, const std::string& text, int level) {
    std::string seen;
    dump::TFileStream stream(path, level);
    stream.OnWriteOut = [&seen](std::string_view b) { seen.append(b); };
    size_t at = 0;
    for (size_t step = 1; at < text.size(); step = step * 5 + 1) {
      const size_t n = std::min(step % (3 * kBlock), text.size() - at);
      stream.WriteBuffer(text.data() + at, n);
      at += n;
    }
    stream.Close();
    return seen;
  }

  std::string dir_;
};

TEST_F(FileStream, stores_what_was_written_across_blocks) {
  for (const size_t size : {size_t{0}, size_t{1}, kBlock - 1, kBlock, kBlock + 1, 11 * kBlock + 7}) {
    SCOPED_TRACE(size);
    const std::string text = SomeText(size);
    const std::string path = dir_ + "/t.sql";
    const std::string seen = Write(path, text, 0);
    EXPECT_TRUE(ReadFile(path) == text);
    EXPECT_TRUE(seen == text) << "the listener sees the file's bytes in order";
  }
}

TEST_F(FileStream, compressed_bytes_are_those_of_a_single_threaded_frame) {
  for (const size_t size : {size_t{0}, size_t{100}, 9 * kBlock + 3}) {
    SCOPED_TRACE(size);
    const std::string text = SomeText(size);
    const std::string path = dir_ + "/t.sql.zst";
    const std::string seen = Write(path, text, dump::kScriptCompressionLevel);
    const std::string stored = ReadFile(path);
    EXPECT_TRUE(stored == SingleThreadedFrame(text)) << "stored " << stored.size() << " bytes";
    EXPECT_TRUE(seen == stored);
  }
}

TEST_F(FileStream, a_refused_write_is_reported_and_nothing_waits) {
  // More blocks than the writer keeps: the dump must hear of the failure, not wait for a block.
  for (const int level : {0, dump::kScriptCompressionLevel}) {
    SCOPED_TRACE(level);
    const std::string text = SomeText(3 * kBlock);
    dump::TFileStream stream("/dev/full", level);
    try {
      for (int i = 0; i < 12; ++i) stream.WriteBuffer(text.data(), text.size());
      stream.Close();
      ADD_FAILURE() << "a full device took every byte";
    } catch (const dump::EDAError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Stream write error: ", 0), 0u) << e.what();
    }
    try {
      stream.Close();  // after a failed write: closes, or says again what failed
    } catch (const dump::EDAError&) {}
    EXPECT_THROW(stream.WriteBuffer("x", 1), dump::EDAError) << "a closed stream takes nothing";
  }
}

TEST_F(FileStream, a_stream_left_unclosed_still_stores_its_bytes) {
  const std::string text = SomeText(2 * kBlock + 5);
  const std::string path = dir_ + "/t.sql";
  {
    dump::TFileStream stream(path);
    stream.WriteBuffer(text.data(), text.size());
  }
  EXPECT_TRUE(ReadFile(path) == text);
}

}  // namespace
