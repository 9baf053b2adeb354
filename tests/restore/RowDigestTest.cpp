// The row digest's encoding (the contract the dump and the verification share) and its
// independence of row order; the names script files stand for.
#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <string>
#include <vector>

#include "dump/RowDigest.h"
#include "replay/SingleScript.h"
#include "runfiles/ScriptFileName.h"

namespace {

using dump::RowDigest;
using dump::RowValue;

uint64_t Digest(const std::vector<std::vector<RowValue>>& rows) {
  RowDigest d;
  for (const auto& r : rows) d.AddRow(r);
  return d.Value();
}

// The documented encoding, built by hand.
uint64_t Reference(const std::vector<RowValue>& row) {
  std::string bytes;
  for (const RowValue& v : row) {
    if (!v) {
      bytes += '\0';
      continue;
    }
    bytes += '\1';
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(static_cast<uint64_t>(v->size()) >> (8 * i));
    bytes.append(*v);
  }
  return XXH3_64bits(bytes.data(), bytes.size());
}

TEST(RowDigest, encoding_is_the_documented_one_for_small_and_large_rows) {
  const std::string large(200000, '\x5c');
  const std::vector<RowValue> small{"7", std::nullopt, "", std::string_view("\0A\r", 3)};
  const std::vector<RowValue> big{"1", large, std::nullopt, large};
  EXPECT_EQ(Digest({small}), Reference(small));
  EXPECT_EQ(Digest({big}), Reference(big));
  EXPECT_EQ(Digest({small, big}), Reference(small) + Reference(big));
}

TEST(RowDigest, order_does_not_matter_and_content_does) {
  const std::vector<RowValue> a{"1", "x"}, b{"2", "y"}, c{"3", std::nullopt};
  EXPECT_EQ(Digest({a, b, c}), Digest({c, a, b}));
  EXPECT_NE(Digest({a, b}), Digest({a, b, b}));
  EXPECT_NE(Digest({{std::nullopt}}), Digest({{""}}));
  EXPECT_NE(Digest({{"ab", "c"}}), Digest({{"a", "bc"}}));
  EXPECT_EQ(Digest({}), 0u);
}

TEST(RowDigest, result_set_rows_digest_alike) {
  const char bytes[] = "12x";
  const db::FieldValue row[] = {{bytes, 2, false}, {nullptr, 0, true}, {bytes + 2, 1, false}};
  RowDigest fromResult;
  fromResult.AddRow(row, 3);
  EXPECT_EQ(fromResult.Value(), Digest({{"12", std::nullopt, "x"}}));
  EXPECT_EQ(fromResult.Rows(), 1u);
  EXPECT_EQ(RowDigest::ToHex(0x0123456789abcdefULL), "0123456789abcdef");
}

TEST(TableOfFileName, undoes_the_escapes_of_the_backup) {
  for (const std::string name : {"cidades", "a/b", "con", "itens pedido", "ação", "x@y", "LPT1.z", "a.", "😀"}) {
    EXPECT_EQ(restore::TableOfFileName(runfiles::ScriptFileName(name).fileName), name) << name;
  }
  EXPECT_EQ(restore::TableOfFileName("notes.txt"), "");
  EXPECT_EQ(restore::TableOfFileName("a@002fb.sql.zst"), "a/b");
  EXPECT_EQ(restore::TableOfFileName("notes.zst"), "");
  EXPECT_EQ(restore::TableOfFileName("a@zz.sql"), "a@zz");
}

}  // namespace
