// Compressed scripts: what the dump's stream stores reads back as the same bytes, and a damaged
// or cut file is refused by name, never read as a shorter script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dump/Stream.h"
#include "dump/Zstd.h"
#include "replay/ByteSource.h"
#include "replay/StatementReader.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads a script in small pieces, so that every path through the decompressor is taken.
std::string ReadScript(const std::string& path) {
  auto source = restore::OpenScript(path);
  std::string out;
  char piece[1000];
  while (size_t n = source->Read(piece, sizeof piece)) out.append(piece, n);
  return out;
}

// Script-like text, compressible but not trivially, with every byte value somewhere.
std::string SomeScript(size_t bytes) {
  std::string s;
  for (uint32_t i = 0; s.size() < bytes; ++i) {
    s += "INSERT INTO t(id, v) VALUES (" + std::to_string(i) + ",'";
    s += static_cast<char>(i * 2654435761u >> 24);
    s += std::string(i % 97, static_cast<char>('a' + i % 26)) + "');\r\n";
  }
  s.resize(bytes);
  return s;
}

// Counts the bytes a source hands out.
class Counting final : public restore::ByteSource {
 public:
  explicit Counting(std::unique_ptr<restore::ByteSource> inner) : inner_(std::move(inner)) {}
  size_t Read(char* out, size_t size) override {
    const size_t n = inner_->Read(out, size);
    given += n;
    return n;
  }
  uint64_t given = 0;

 private:
  std::unique_ptr<restore::ByteSource> inner_;
};

class CompressedScript : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::NewTempFolder("tarvix-zsttest"); }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes text through a compressing stream in uneven pieces, one of them larger than the
  // stream's buffer; returns the file's path.
  std::string Store(const std::string& text, std::string* seen = nullptr) {
    const std::string path = dir_ + "/t.sql.zst";
    dump::TFileStream stream(path, dump::kScriptCompressionLevel);
    if (seen) stream.OnWriteOut = [seen](std::string_view b) { seen->append(b); };
    size_t at = 0;
    for (size_t step = 1; at < text.size(); step = step * 7 + 3) {
      const size_t n = std::min(step % (3 * dump::TFileStream::kBufferSize), text.size() - at);
      stream.WriteBuffer(text.data() + at, n);
      at += n;
    }
    stream.Close();
    return path;
  }

  std::string dir_;
};

TEST_F(CompressedScript, reads_back_as_written_and_hashes_what_is_stored) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{5} << 20}) {
    SCOPED_TRACE(size);
    const std::string text = SomeScript(size);
    std::string seen;
    const std::string path = Store(text, &seen);
    EXPECT_EQ(ReadScript(path), text);
    EXPECT_EQ(seen, ReadFile(path)) << "the stream's listener sees the file's bytes as stored";
    if (size > 1000) {
      EXPECT_LT(fs::file_size(path), size / 2);
    }
  }
}

TEST_F(CompressedScript, a_damaged_or_cut_file_is_refused_by_name) {
  const std::string whole = ReadFile(Store(SomeScript(3 << 20)));
  struct Spoil {
    const char* name;
    std::string bytes;
  };
  std::string flipped = whole;
  flipped[flipped.size() / 2] ^= 0x5a;
  std::string lastByteLost = whole;
  lastByteLost.pop_back();
  const Spoil cases[] = {
      {"empty", ""},
      {"header only", whole.substr(0, 6)},
      {"half", whole.substr(0, whole.size() / 2)},
      {"last byte lost", lastByteLost},
      {"a byte changed", flipped},
      {"trailing bytes", whole + "INSERT"},
      {"plain text", "INSERT INTO t VALUES (1);\r\n"},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/spoilt.sql.zst";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    try {
      ReadScript(path);
      ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\" is not a whole compressed script"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(CompressedScript, a_full_disk_fails_the_close) {
  dump::TFileStream stream("/dev/full", dump::kScriptCompressionLevel);
  const std::string text = SomeScript(1000);
  stream.WriteBuffer(text.data(), text.size());
  EXPECT_THROW(stream.Close(), std::runtime_error);
}

TEST_F(CompressedScript, a_plain_script_is_read_as_it_is) {
  const std::string path = dir_ + "/t.sql";
  const std::string text = SomeScript(70000);
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(ReadScript(path), text);
}

TEST_F(CompressedScript, a_small_file_of_one_huge_statement_is_refused_at_the_cap) {
  // 64 MB of one statement stores in a few kilobytes; the reader gives up at its cap, having
  // decompressed little more than that.
  constexpr size_t kCap = 1 << 20;
  const std::string path = dir_ + "/bomb.sql.zst";
  {
    dump::TFileStream stream(path, dump::kScriptCompressionLevel);
    const std::string head = "INSERT INTO t(a) VALUES ('";
    stream.WriteBuffer(head.data(), head.size());
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) stream.WriteBuffer(block.data(), block.size());
    stream.WriteBuffer("');", 3);
    stream.Close();
  }
  ASSERT_LT(fs::file_size(path), 64u * 1024);
  auto counting = std::make_unique<Counting>(restore::OpenScript(path));
  const Counting& decompressed = *counting;
  restore::StatementReader reader(std::move(counting), true, kCap);
  restore::Statement s;
  EXPECT_THROW(reader.Next(s), restore::StatementTooLong);
  EXPECT_LT(decompressed.given, kCap + 3 * restore::StatementReader::kBlockSize);
}

}  // namespace
