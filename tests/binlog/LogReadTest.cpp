// The archived log read back: Table_map and row events as far as a replay needs them, and the
// archive's breaks (a file cut, changed, missing, a gap) found where they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "binlog/ArchiveReader.h"
#include "binlog/Crc32.h"
#include "binlog/LogTransactions.h"
#include "binlog/RowEvents.h"
#include "tests/binlog/EventBuilder.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace binlog::test {
namespace {

// A format description with only the checksum size set, so parsers and RenewChecksum take the last
// 4 bytes of each event as its checksum.
FormatDescription Crc32Format() {
  FormatDescription f;
  f.checksumSize = 4;
  return f;
}

// The event with its real checksum.
std::string Sealed(std::string event) {
  // Event() ends each event with four zero bytes, and this replaces them with the CRC32 of the
  // event. Without it, ChecksumHolds fails and the archive reader stops at the first event.
  RenewChecksum(event, Crc32Format());
  return event;
}

// Format_description body: binlog version 4, a zeroed 50-byte server version, a zero timestamp,
// the header length, a 40-entry table of post-header lengths indexed by type minus one, and the
// checksum algorithm byte.
std::string FormatBody() {
  std::string b;
  Put(b, 4, 2);
  b += std::string(50, '\0');
  Put(b, 0, 4);
  Put(b, kEventHeaderSize, 1);
  std::string lengths(40, '\0');
  // Table_map and the three V1 rows events get 8-byte post-headers, matching the 6-byte table id
  // and 2-byte flags that TableMapBody and RowsBody write.
  lengths[type::kTableMap - 1] = 8;
  for (uint8_t t : {type::kWriteRowsV1, type::kUpdateRowsV1, type::kDeleteRowsV1}) lengths[t - 1] = 8;
  b += lengths;
  Put(b, 1, 1);  // CRC32
  return b;
}

// One column's type code and its metadata bytes, which TableMapBody joins in column order into a
// single metadata block.
struct Column {
  uint8_t type;
  std::string metadata;
};

// The column count and metadata length are each written as a single byte, as a packed integer is
// when below 251. The trailing null-ability bitmap has every bit set, with (n+7)/8 bytes; two
// columns give (2+7)/8 = 1 byte.
std::string TableMapBody(uint64_t id, const std::string& database, const std::string& table,
                         const std::vector<Column>& columns) {
  std::string b;
  Put(b, id, 6);
  Put(b, 1, 2);
  Put(b, database.size(), 1);
  b += database + '\0';
  Put(b, table.size(), 1);
  b += table + '\0';
  Put(b, columns.size(), 1);
  std::string meta;
  for (const Column& c : columns) {
    Put(b, c.type, 1);
    meta += c.metadata;
  }
  Put(b, meta.size(), 1);
  b += meta;
  b += std::string((columns.size() + 7) / 8, '\xff');
  return b;
}

// A Write_rows event of all columns present and the rows' images given (null bitmap first).
std::string RowsBody(uint64_t id, size_t columns, const std::vector<std::string>& images, bool ends = true) {
  // Only the image bytes come from the caller, and each image must begin with its own null bitmap,
  // because this writes just the columns-present bitmap (all bits set).
  std::string b;
  Put(b, id, 6);
  // Flag value 1 marks the last rows event of a statement; WithStatementEnd sets it when it is 0.
  Put(b, ends ? 1 : 0, 2);
  Put(b, columns, 1);
  b += std::string((columns + 7) / 8, '\xff');
  for (const std::string& image : images) b += image;
  return b;
}

// 0xCBF43926 is the standard CRC-32 check value for the text "123456789".
TEST(LogEvents, crc32_is_the_one_events_carry) { EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); }

// The renamed database is longer and then shorter than "loja", so the event's size changes while
// its header must still yield position 1000 and a valid checksum.
TEST(LogEvents, a_table_map_under_another_database_is_a_whole_event_again) {
  const std::vector<Column> columns = {{3, ""}, {15, std::string("\x28\x00", 2)}};
  Stream s(1000);
  const std::string map = Sealed(s.Next(type::kTableMap, TableMapBody(22, "loja", "vendas", columns)));
  const FormatDescription f = Crc32Format();
  const TableMap parsed = ParseTableMap(map, f);
  ASSERT_EQ(parsed.database, "loja");
  for (const std::string name : {"loja_restaurada_em_outro_nome", "l"}) {
    const std::string renamed = WithDatabase(map, parsed, name, f);
    const EventHeader h = ParseEventHeader(renamed);
    EXPECT_EQ(h.Position(), 1000u) << name;
    EXPECT_TRUE(ChecksumHolds(renamed, f)) << name;
    const TableMap again = ParseTableMap(renamed, f);
    EXPECT_EQ(again.database, name);
    EXPECT_EQ(again.table, "vendas");
    EXPECT_EQ(again.tableId, 22u);
    EXPECT_EQ(again.columnTypes, parsed.columnTypes);
    EXPECT_EQ(again.metadata, parsed.metadata);
  }
}

TEST(LogEvents, a_row_event_not_ending_its_statement_is_marked_so) {
  const FormatDescription f = Crc32Format();
  const std::string rows =
      Sealed(Stream().Next(type::kWriteRowsV1, RowsBody(22, 1, {std::string("\0\1\0\0\0", 5)}, false)));
  EXPECT_FALSE(ParseRowsEvent(rows, f).endsStatement);
  const std::string ended = WithStatementEnd(rows, f);
  EXPECT_TRUE(ParseRowsEvent(ended, f).endsStatement);
  EXPECT_TRUE(ChecksumHolds(ended, f));
}

// rows is nullopt where CountRows must refuse to give a count.
struct CountCase {
  const char* name;
  std::vector<Column> columns;
  std::vector<std::string> images;
  std::optional<uint64_t> rows;
};

class RowCounts : public ::testing::TestWithParam<CountCase> {};

// The map and rows events come from separate Streams; only their bodies matter to CountRows, which
// walks each image value by value using the map's types and metadata.
TEST_P(RowCounts, rows_are_counted_by_their_values_lengths) {
  const CountCase& c = GetParam();
  const FormatDescription f = Crc32Format();
  const std::string map = Sealed(Stream().Next(type::kTableMap, TableMapBody(7, "d", "t", c.columns)));
  const std::string rows = Sealed(Stream().Next(type::kWriteRowsV1, RowsBody(7, c.columns.size(), c.images)));
  EXPECT_EQ(CountRows(rows, f, ParseTableMap(map, f)), c.rows);
}

// A one-byte null bitmap with no bit set, enough for up to eight columns.
const std::string kNoNulls(1, '\0');

// Worked sizes: a varchar with max 40 (metadata 0x28) takes a one-byte length, "\3abc", while max
// 300 (0x2c 0x01) takes two, "\3\0abc". Decimal 12,2 takes 5 integer bytes plus 1 fraction byte, 6
// in all. Datetime2 with fsp 3 takes 5+2 = 7. A blob with a 2-byte length reads "\xff\0" as 255,
// but only "ab" follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowCounts,
    ::testing::Values(
        CountCase{"int_and_varchar",
                  {{3, ""}, {15, std::string("\x28\x00", 2)}},
                  {kNoNulls + std::string("\1\0\0\0", 4) + "\3abc", kNoNulls + std::string("\2\0\0\0\0", 5)},
                  2},
        CountCase{
            "nulls_take_no_bytes", {{3, ""}, {252, "\2"}}, {std::string("\3", 1), std::string("\1\3\0xyz", 6)}, 2},
        CountCase{"decimal_datetime2_and_char",
                  {{246, "\x0c\x02"}, {18, "\3"}, {254, "\xfe\x14"}},
                  {kNoNulls + std::string(6, '\x80') + std::string(7, '\0') + "\2ab"},
                  1},
        CountCase{"long_varchar_takes_two_length_bytes",
                  {{15, std::string("\x2c\x01", 2)}},
                  {kNoNulls + std::string("\3\0abc", 5), kNoNulls + std::string("\0\0", 2)},
                  2},
        CountCase{"an_unknown_type_is_not_counted", {{200, ""}}, {kNoNulls + "?"}, std::nullopt},
        CountCase{"a_value_running_past_the_event_is_no_count", {{252, "\2"}}, {kNoNulls + "\xff\0ab"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive of two files: in the first a transaction of one row, rotating to the second, which
// holds one more and is being written.
class ArchiveBreaks : public ::testing::Test {
 protected:
  // first_ must be built before Index, which writes first_.size() into the index; its Rotate names
  // the second file, kept on disk as ".parcial" with no Rotate of its own.
  void SetUp() override {
    dir_ = testing_support::NewTempFolder("tarvix-logread");
    first_ = File({Transaction(5)}, "mysql-bin.000002");
    second_ = File({Transaction(6)}, "");
    Write("mysql-bin.000001", first_);
    Write("mysql-bin.000002.parcial", second_);
    Index("");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The GTID text is 0-1-sequence: domain 0 from GtidBody and server id 1 from Event(). The Xid
  // body is 8 zero bytes.
  std::vector<std::pair<uint8_t, std::string>> Transaction(uint64_t sequence) {
    return {{type::kGtid, GtidBody(sequence, false)},
            {type::kTableMap, TableMapBody(7, "loja", "t", {{3, ""}})},
            {type::kWriteRowsV1, RowsBody(7, 1, {kNoNulls + std::string("\1\0\0\0", 4)})},
            {type::kXid, std::string(8, '\0')}};
  }
  std::string File(const std::vector<std::vector<std::pair<uint8_t, std::string>>>& transactions,
                   const std::string& rotatesTo) {
    // File magic, a Format_description, then each transaction's events, with end positions counted
    // from kFirstEventPosition.
    std::string file(kFileMagic);
    Stream s;
    file += Sealed(s.Next(type::kFormatDescription, FormatBody()));
    for (const auto& t : transactions)
      for (const auto& [type, body] : t) file += Sealed(s.Next(type, body));
    // Only a finished file rotates; the file still being written simply ends.
    if (!rotatesTo.empty()) file += Sealed(s.Next(type::kRotate, RotateBody(rotatesTo)));
    return file;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The first file's entry records its byte count and, when gap is non-empty, a gapAfter; the
  // second entry is listed as not whole.
  void Index(const std::string& gap) {
    std::ofstream(dir_ + "/indice.json")
        << R"({"serverId": 9, "files": [{"file": "mysql-bin.000001", "bytes": )" << first_.size()
        << R"(, "lastGtid": "0-1-5", "firstEvent": 1, "lastEvent": 1, "whole": true)"
        << (gap.empty() ? "" : R"(, "gapAfter": ")" + gap + "\"")
        << R"(}, {"file": "mysql-bin.000002", "bytes": 4, "lastGtid": "", "firstEvent": 0, "lastEvent": 0, "whole": false}]})";
  }
  // The GTIDs read from the start, and what stopped the reading.
  std::pair<std::vector<std::string>, std::string> ReadAll() {
    // Reading starts at byte 4 of the first file. An ArchiveBreak ends it, and its message comes
    // back with the GTIDs read so far; an empty message means the log ended without a break.
    ArchiveReader reader(dir_);
    std::vector<std::string> gtids;
    try {
      reader.Seek({"mysql-bin.000001", 4});
      TransactionReader transactions(reader);
      while (const std::optional<LogTransaction> t = transactions.Next()) gtids.push_back(t->gtid.Text());
    } catch (const ArchiveBreak& e) {
      return {gtids, e.what()};
    }
    return {gtids, ""};
  }

  std::string dir_, first_, second_;
};

TEST_F(ArchiveBreaks, a_whole_archive_reads_on_across_its_files) {
  const auto [gtids, broke] = ReadAll();
  EXPECT_EQ(gtids, (std::vector<std::string>{"0-1-5", "0-1-6"}));
  EXPECT_EQ(broke, "");
}

TEST_F(ArchiveBreaks, after_the_servers_stop_the_log_goes_on_in_the_file_it_began_next) {
  // The first file now ends in a Stop event instead of a Rotate, so the reader must find the next
  // file on its own.
  first_ = File({Transaction(5)}, "");
  // The Stream starts at the file's current length, so the Stop event's end field follows on from
  // the last event.
  Stream s(static_cast<uint32_t>(first_.size()));
  first_ += Sealed(s.Next(type::kStop, ""));
  Write("mysql-bin.000001", first_);
  // The index is rewritten because it records the first file's new length.
  Index("");
  const auto [gtids, broke] = ReadAll();
  EXPECT_EQ(gtids, (std::vector<std::string>{"0-1-5", "0-1-6"}));
  EXPECT_EQ(broke, "");
}

// A rotation just before the archive is read: the file being received has not yet got its format
// description whole. That is the log's end so far, not a break.
TEST_F(ArchiveBreaks, a_file_only_begun_is_the_end_so_far) {
  // Copied because each SetUp rebuilds second_.
  const std::string second = second_;
  // 0 bytes, part of the magic, the magic alone, and a format description cut short.
  for (const size_t kept : {size_t{0}, size_t{2}, size_t{4}, size_t{30}}) {
    // Each round rebuilds the folder and removes it at the end, so rounds don't share files.
    SetUp();
    Write("mysql-bin.000002.parcial", second.substr(0, kept));
    const auto [gtids, broke] = ReadAll();
    EXPECT_EQ(gtids, (std::vector<std::string>{"0-1-5"})) << kept << " bytes";
    EXPECT_EQ(broke, "") << kept << " bytes";
    TearDown();
  }
  // A whole file that does not begin so is still refused.
  SetUp();
  std::string bad = first_;
  // The first file is whole but its magic has one bit flipped.
  bad[1] ^= 1;
  Write("mysql-bin.000001", bad);
  EXPECT_NE(ReadAll().second.find("is not a binary-log file"), std::string::npos);
}

TEST_F(ArchiveBreaks, the_log_ends_where_the_archive_stops_being_the_servers) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* says;
    // Transactions read before the break, which counts only those whose Xid was reached.
    size_t whole;  // transactions read before it
  };
  const std::string first = first_;
  const Case cases[] = {
      {"a byte changed",
       [&] {
         std::string b = first;
         // Here the Rotate is the last 47 bytes (19+8+16+4) and the Xid the 31 before it. The byte
         // 60 from the end lies in the Xid, so transaction 5 never completes: 0 read.
         b[b.size() - 60] ^= 1;
         Write("mysql-bin.000001", b);
       },
       "checksum does not hold", 0},
      {"bytes cut from the middle",
       [&] {
         std::string b = first;
         // The magic plus the Format_description (19+98+4) end at byte 125, so byte 150 lies
         // inside the first GTID event (bytes 125 to 160) and nothing is read.
         b.erase(150, 10);
         Write("mysql-bin.000001", b);
       },
       "changed or damaged", 0},
      {"its end cut", [&] { Write("mysql-bin.000001", first.substr(0, first.size() - 20)); }, "is cut at byte", 1},
      {"the next file missing", [&] { fs::remove(dir_ + "/mysql-bin.000002.parcial"); }, "is missing", 1},
      {"a gap recorded", [&] { Index("purged"); }, "gap after mysql-bin.000001", 1},
      {"another file rotated to", [&] { Write("mysql-bin.000001", File({Transaction(5)}, "mysql-bin.000009")); },
       "the log between them is missing", 1},
  };
  // Each case starts from a fresh archive, so one spoiled file does not carry into the next case.
  for (const Case& c : cases) {
    SetUp();
    c.spoil();
    const auto [gtids, broke] = ReadAll();
    EXPECT_EQ(gtids.size(), c.whole) << c.name;
    EXPECT_NE(broke.find(c.says), std::string::npos) << c.name << ": " << broke;
    TearDown();
  }
}

TEST_F(ArchiveBreaks, an_unknown_event_is_passed_on_inside_a_transaction_and_ends_the_log_outside_one) {
  auto inside = Transaction(5);
  // At begin()+2 the unknown event lies between the Table_map and the rows event.
  inside.insert(inside.begin() + 2, {200, "new"});
  // Type 201 stands alone between transactions, so reading stops there and 0-1-6 is never
  // returned.
  first_ = File({inside, {{201, "stray"}}, Transaction(6)}, "");
  Write("mysql-bin.000001", first_);
  const auto [gtids, broke] = ReadAll();
  EXPECT_EQ(gtids, std::vector<std::string>{"0-1-5"});
  EXPECT_NE(broke.find("an event of type 201 outside any transaction"), std::string::npos) << broke;
}

}  // namespace
}  // namespace binlog::test
