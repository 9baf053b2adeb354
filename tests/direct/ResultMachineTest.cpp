// A statement's conversation as tables of what the server sends, without a socket: both
// endings of a result, results after the first, large rows in pieces, and broken replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/MySQLError.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "access/direct/ResultMachine.h"
#include "access/direct/TextRowReader.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/Play.h"
#include "tests/direct/Script.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::Client;
using direct_test::Command;
using direct_test::Server;
using direct_test::ServerRaw;
using direct_test::Turn;
using Step = ResultMachine::Step;

// The status the scripts send with a result's end to say further results follow.
constexpr uint16_t kMoreResults = 0x000A;

// A result set of text columns a, b, ... with the given rows, ended as deprecateEof asks.
std::vector<Turn> ResultSet(bool deprecateEof, int columns, const std::vector<std::string>& rows,
                            uint16_t status = 0x0002) {
  // The column count goes out as a single byte. Columns are named from 'a' and given type 253. An
  // EOF follows the definitions only in the older mode, and the rows end with an OK that has a
  // 0xFE header or with an EOF, either one carrying `status`.
  std::vector<Turn> turns{Server(Bytes().U8(static_cast<uint8_t>(columns)))};
  for (int i = 0; i < columns; ++i)
    turns.push_back(Server(direct_test::ColumnDefinition(std::string(1, static_cast<char>('a' + i)), 253)));
  if (!deprecateEof) turns.push_back(Server(direct_test::Eof()));
  for (const std::string& row : rows) turns.push_back(Server(row));
  turns.push_back(Server(deprecateEof ? direct_test::Ok(status, 0xFE) : direct_test::Eof(status)));
  return turns;
}

std::vector<Turn> Join(std::vector<std::vector<Turn>> parts) {
  std::vector<Turn> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a statement gave: its rows as text ("1|NULL|"), whole rows and pieces alike.
struct Outcome {
  Step::Kind end = Step::kRead;
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  uint16_t status = 0;
};

std::string Joined(const std::vector<std::string>& values) {
  std::string row;
  for (size_t i = 0; i < values.size(); ++i) row += (i ? "|" : "") + values[i];
  return row;
}

// Whole rows (kRow) and rows sent piece by piece (kValue ... kRowEnd) are rendered as the same
// "a|b" text, so tests compare them alike. The first step of any other kind ends the statement,
// and the machine's status is recorded with it.
Outcome Play(ResultMachine& machine, direct_test::Player& player, std::string_view sql) {
  machine.Start(sql);
  Outcome out;
  std::vector<std::string> values;
  for (;;) {
    const Step step = player.Next(machine);
    switch (step.kind) {
      case Step::kColumns:
        for (const ColumnDef& c : machine.Columns()) out.columns.push_back(c.name);
        break;
      case Step::kRow:
        values.clear();
        for (size_t i = 0; i < machine.Columns().size(); ++i)
          values.push_back(step.row[i].isNull ? "NULL" : std::string(step.row[i].Bytes()));
        out.rows.push_back(Joined(values));
        values.clear();
        break;
      case Step::kValue:
        // A value's first piece opens a new entry, seeded with "NULL" for a null; later pieces
        // append to the newest entry.
        if (step.value.first) values.emplace_back(step.value.isNull ? "NULL" : "");
        values.back().append(step.value.bytes);
        break;
      case Step::kRowEnd:
        out.rows.push_back(Joined(values));
        values.clear();
        break;
      default:
        out.end = step.kind;
        out.status = machine.Status();
        return out;
    }
  }
}

class BothEndings : public ::testing::TestWithParam<bool> {};

// The rows cover a NULL (0xFB), an empty string and a value with an embedded NUL. The terminator's
// status 0x0202 must surface through Status(), and after Command() resets the sequence, SET must
// end with kOk.
TEST_P(BothEndings, RowsThenTheStatusThatEndsThem) {
  const bool deprecateEof = GetParam();
  direct_test::Script script(
      Join({{Client("\x03SELECT a, b")},
            ResultSet(deprecateEof, 2,
                      {Bytes().lenenc("1").U8(0xFB), Bytes().lenenc("").lenenc(std::string("x\0y", 3))}, 0x0202),
            {Command(), Client("\x03SET x"), Server(direct_test::Ok(0x0002))}}),
      1);
  direct_test::Player player(script);
  ResultMachine machine(deprecateEof);
  const Outcome rows = Play(machine, player, "SELECT a, b");
  EXPECT_EQ(rows.end, Step::kEnd);
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows.rows, (std::vector<std::string>{"1|NULL", "|" + std::string("x\0y", 3)}));
  EXPECT_EQ(rows.status, 0x0202);
  EXPECT_TRUE(machine.Idle());
  const Outcome set = Play(machine, player, "SET x");
  EXPECT_EQ(set.end, Step::kOk);
  EXPECT_EQ(set.status, 0x0002);
  EXPECT_EQ(script.Failures(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, BothEndings, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DeprecateEof" : "EofPackets"; });

TEST(ResultMachine, ResultsAfterTheFirstAreDropped) {
  // A CALL's result, an OK, a result with rows, a failing statement: only the first result is
  // given; the next statement finds the stream at its start.
  for (const bool deprecateEof : {true, false}) {
    direct_test::Script script(
        Join({{Client("\x03"
                      "CALL p()")},
              ResultSet(deprecateEof, 1, {Bytes().lenenc("1")}, kMoreResults),
              {Server(direct_test::Ok(kMoreResults))},
              ResultSet(deprecateEof, 2, {Bytes().lenenc("x").lenenc("y"), Bytes().U8(0xFB).U8(0xFB)}, kMoreResults),
              {Server(direct_test::Err(1146, "Table 'x' doesn't exist")), Command(), Client("\x03SELECT 2")},
              ResultSet(deprecateEof, 1, {Bytes().lenenc("2")})}));
    direct_test::Player player(script);
    ResultMachine machine(deprecateEof);
    // The CALL reports only its first result and ends with kEnd. The later OK, rows and error
    // never surface, yet SELECT 2 still gets its own row.
    const Outcome call = Play(machine, player, "CALL p()");
    EXPECT_EQ(call.rows, std::vector<std::string>{"1"});
    EXPECT_EQ(call.end, Step::kEnd);
    EXPECT_EQ(Play(machine, player, "SELECT 2").rows, std::vector<std::string>{"2"});
    EXPECT_EQ(script.Failures(), "") << deprecateEof;
  }
}

TEST(ResultMachine, EndlessMoreResultsAreAProtocolError) {
  for (const bool afterRows : {true, false}) {
    std::vector<Turn> turns{
        Client("\x03"
               "CALL p()")};
    if (afterRows) turns = Join({turns, ResultSet(true, 1, {Bytes().lenenc("1")}, kMoreResults)});
    // There are 1001 OKs, each saying more results follow, which is more than the 1000 the machine
    // accepts.
    for (int i = 0; i < 1001; ++i) turns.push_back(Server(direct_test::Ok(kMoreResults)));
    direct_test::Script script(turns);
    direct_test::Player player(script);
    ResultMachine machine(true);
    std::string message;
    try {
      Play(machine, player, "CALL p()");
      ADD_FAILURE() << "no error";
    } catch (const ServerError&) {
      ADD_FAILURE() << "a server error";
    } catch (const MySQLError& e) {
      EXPECT_EQ(e.Code(), CR_MALFORMED_PACKET);
      message = e.what();
    }
    EXPECT_NE(message.find("more than 1000 results"), std::string::npos) << message;
    // The machine stops before the script's turns run out, so unplayed turns are not counted as a
    // failure.
    EXPECT_EQ(script.Failures(false), "");
  }
}

// Rows larger than kWholeRowLimit come value piece by value piece, each piece no larger than the
// bytes at hand; a row over a packet's size too.
TEST(ResultMachine, LargeRowsComeInPiecesThatJoinToTheirValues) {
  // `big` is over three times kWholeRowLimit and is stamped every 101 bytes so that misordered
  // pieces show. `huge` exceeds one packet, so its row spans packets.
  std::string big(3 * kWholeRowLimit + 17, 'q');
  for (size_t i = 0; i < big.size(); i += 101) big[i] = static_cast<char>(i);
  const std::string huge(kMaxPacketSize + 1000, 'h');
  const std::vector<std::string> rows = {
      Bytes().lenenc("1").lenenc(big).U8(0xFB),
      Bytes().lenenc("2").lenenc("").lenenc("small"),
      Bytes().lenenc(huge).lenenc("").lenenc(big),
  };
  for (const size_t chunk : {size_t{0}, size_t{65536}, size_t{7777}}) {
    direct_test::Script script(Join({{Client("\x03SELECT big")}, ResultSet(true, 3, rows)}), chunk);
    direct_test::Player player(script);
    ResultMachine machine(true);
    machine.Start("SELECT big");
    ASSERT_EQ(player.Next(machine).kind, Step::kColumns);
    size_t largestPiece = 0;
    size_t pieces = 0;
    std::vector<std::string> values;
    for (Step step = player.Next(machine); step.kind != Step::kEnd; step = player.Next(machine)) {
      if (step.kind == Step::kRow) {
        // Rows under the limit arrive whole, with all three values at once.
        for (size_t i = 0; i < 3; ++i) values.push_back(step.row[i].isNull ? "NULL" : std::string(step.row[i].Bytes()));
      } else if (step.kind == Step::kValue) {
        if (step.value.first) values.emplace_back();
        values.back().append(step.value.isNull ? "NULL" : std::string(step.value.bytes));
        largestPiece = std::max(largestPiece, step.value.bytes.size());
        ++pieces;
      } else {
        ASSERT_EQ(step.kind, Step::kRowEnd);
      }
    }
    // Three rows of three columns give 9 values, whether they came whole or in pieces.
    ASSERT_EQ(values.size(), 9u) << chunk;
    EXPECT_TRUE(values[1] == big);
    EXPECT_EQ(values[2], "NULL");
    EXPECT_EQ(values[4], "");
    EXPECT_EQ(values[5], "small");
    EXPECT_TRUE(values[6] == huge);
    EXPECT_TRUE(values[8] == big);
    if (chunk) {
      EXPECT_LE(largestPiece, chunk);
      // No piece can be larger than a served slice, so the pieces must outnumber the bytes of the
      // large values divided by the chunk.
      EXPECT_GT(pieces, (big.size() * 2 + huge.size()) / chunk);
    }
    EXPECT_EQ(script.Failures(), "");
  }
}

struct BrokenCase {
  const char* name;
  std::vector<Turn> reply;  // the answer to the query
  unsigned code;
  // Only a server's own error is thrown as ServerError.
  bool serverError = false;  // the server's own error: the connection stays usable
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenReply : public ::testing::TestWithParam<std::tuple<BrokenCase, size_t>> {};

TEST_P(BrokenReply, FailsWithTheRightError) {
  const auto& [c, chunk] = GetParam();
  {
    direct_test::Script script(Join({{Client("\x03SELECT 1")}, c.reply}), chunk);
    direct_test::Player player(script);
    ResultMachine machine(true);
    bool serverError = false;
    // ErrorCode returns the code of what the call throws. The handler notes a ServerError and
    // rethrows it unchanged.
    const unsigned code = direct_test::ErrorCode([&] {
      try {
        Play(machine, player, "SELECT 1");
      } catch (const ServerError&) {
        serverError = true;
        throw;
      }
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(serverError, c.serverError);
    EXPECT_EQ(script.Failures(false), "");
  }
}

// The length prefixes used here are 0xFC (2 bytes) and 0xFD (3 bytes). 0xFB with a name is a
// local-file request that the statement never offered. A header promising 100 bytes with only 7
// sent means the connection was lost rather than the packet being malformed. Errors from the
// server keep their own codes.
const BrokenCase kBrokenCases[] = {
    {"EmptyPacket", {Server("")}, CR_MALFORMED_PACKET},
    {"ZeroColumns", {Server(Bytes().U8(0xFC).U16(0))}, CR_MALFORMED_PACKET},
    {"TooManyColumns", {Server(Bytes().U8(0xFD).U24(0x10000))}, CR_MALFORMED_PACKET},
    {"LocalInfileRequest", {Server(Bytes().U8(0xFB).str("/etc/passwd"))}, CR_MALFORMED_PACKET},
    {"TruncatedColumnDefinition",
     {Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3).substr(0, 20))},
     CR_MALFORMED_PACKET},
    {"RowWithTooFewValues",
     {Server(Bytes().U8(2)), Server(direct_test::ColumnDefinition("a", 3)),
      Server(direct_test::ColumnDefinition("b", 3)), Server(Bytes().lenenc("1"))},
     CR_MALFORMED_PACKET},
    {"RowValuePastTheEnd",
     {Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3)),
      Server(Bytes().U8(0xFC).U16(5000).str("abc"))},
     CR_MALFORMED_PACKET},
    {"LargeRowValuePastTheEnd",
     {Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3)),
      Server(Bytes().U8(0xFD).U24(200000).str(std::string(100000, 'v')))},
     CR_MALFORMED_PACKET},
    {"PacketsOutOfOrder",
     {Server(Bytes().U8(1)), ServerRaw(Bytes().packet(direct_test::ColumnDefinition("a", 3), 9))},
     CR_MALFORMED_PACKET},
    {"ClosedMidPacket", {Server(Bytes().U8(1)), ServerRaw(Bytes().U24(100).U8(2).str("partial"))}, CR_SERVER_LOST},
    {"ClosedBeforeReplying", {}, CR_SERVER_LOST},
    {"ErrorInsteadOfAResult", {Server(direct_test::Err(1064, "You have an error"))}, 1064, true},
    {"ErrorAmidTheRows",
     {Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3)), Server(Bytes().lenenc("1")),
      Server(direct_test::Err(1317, "Query execution was interrupted"))},
     1317,
     true},
    {"MalformedErrorAmidTheRows",
     {Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3)), Server(Bytes().U8(0xFF))},
     CR_MALFORMED_PACKET},
};

// The byte-by-byte runs serve each turn one byte at a time and get the suffix _ByteByByte.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenReply,
                         ::testing::Combine(::testing::ValuesIn(kBrokenCases), ::testing::Values(size_t{0}, size_t{1})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_ByteByByte" : "");
                         });

// ---- LOAD DATA LOCAL INFILE: only the file the statement named, once

TEST(ResultMachine, SendsTheFileItsStatementNamedThenReadsTheOk) {
  // 40000 bytes go out as 16384 + 16384 + 7232, then an empty packet ends the file. The OK reads
  // as 3 affected rows, insert id 0, status 0x0002 and 1 warning.
  const std::string content = std::string(20000, 'a') + std::string(20000, 'b');  // three packets
  for (const size_t chunk : {size_t{0}, size_t{1}}) {
    direct_test::Script script(
        {Client("\x03LOAD x"), Server(Bytes().U8(0xFB).str("rows")), Client(content.substr(0, 16384)),
         Client(content.substr(16384, 16384)), Client(content.substr(32768)), Client(""),
         Server(Bytes().U8(0x00).U8(3).U8(0).U16(0x0002).U16(1))},
        chunk);
    direct_test::Player player(script);
    ResultMachine machine(true);
    // The second argument is the one file name the server may ask this statement for.
    machine.Start("LOAD x", "rows");
    ASSERT_EQ(player.Next(machine).kind, Step::kLocalFile);
    machine.SendLocalFile(content);
    EXPECT_EQ(player.Next(machine).kind, Step::kOk);
    EXPECT_EQ(machine.Ok().affectedRows, 3u);
    EXPECT_EQ(machine.Ok().warnings, 1u);
    EXPECT_TRUE(machine.Idle());
    EXPECT_EQ(script.Failures(), "");
  }
}

TEST(ResultMachine, RefusesEveryOtherFileRequestAndSendsNothing) {
  struct Case {
    const char* name;
    const char* offered;  // the name the statement offers; empty: an ordinary statement
    std::vector<Turn> server;
  };
  const Case cases[] = {
      {"after an ordinary statement", "", {Server(Bytes().U8(0xFB).str("rows"))}},
      {"another name", "rows", {Server(Bytes().U8(0xFB).str("/etc/passwd"))}},
      {"a name that only starts alike", "rows", {Server(Bytes().U8(0xFB).str("rows2"))}},
      {"asked twice", "rows", {Server(Bytes().U8(0xFB).str("rows")), Client(""), Server(Bytes().U8(0xFB).str("rows"))}},
  };
  // An empty Failures() result means the client wrote nothing the script did not expect, and so
  // sent no file contents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    direct_test::Script script(Join({{Client("\x03LOAD x")}, c.server}));
    direct_test::Player player(script);
    ResultMachine machine(true);
    machine.Start("LOAD x", c.offered);
    const unsigned code = direct_test::ErrorCode([&] {
      for (;;) {
        // The loop answers each file request with an empty file and stops on any other step. In
        // "asked twice" the first answer matches Client(""), and the second request must then
        // fail.
        if (player.Next(machine).kind != Step::kLocalFile) return;
        machine.SendLocalFile("");
      }
    });
    EXPECT_EQ(code, CR_MALFORMED_PACKET);
    EXPECT_EQ(script.Failures(), "");
  }
}

// ---- a large row's values from its pieces, against the whole row's parse

// The row's values as ParseTextRow gives them, or its error message.
std::string Whole(std::string_view row, size_t columns) {
  // `v` is filled column by column by ParseTextRow, or the function returns the error's text.
  std::vector<FieldValue> v(columns);
  try {
    ParseTextRow(row, v.data(), columns);
  } catch (const MySQLError& e) {
    return std::string("error: ") + e.what();
  }
  std::string out;
  for (const FieldValue& f : v) out += (f.isNull ? std::string("NULL") : "[" + std::string(f.Bytes()) + "]");
  return out;
}

// ... as TextRowReader gives them from the row cut at the given places.
std::string InPieces(std::string_view row, size_t columns, const std::vector<size_t>& cuts) {
  TextRowReader reader;
  reader.Start(columns);
  std::string out;
  try {
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const size_t to = i < cuts.size() ? cuts[i] : row.size();
      // Only the final slice is marked last, so the reader can report too few values or a
      // truncated length only at that point.
      reader.Feed(row.substr(from, to - from), i == cuts.size());
      from = to;
      while (const std::optional<ValuePiece> v = reader.Next()) {
        // Brackets keep an empty value apart from NULL and make value edges visible, e.g.
        // "[42]NULL[]".
        if (v->first) out += v->isNull ? "NULL" : "[";
        out.append(v->bytes);
        if (v->last && !v->isNull) out += "]";
      }
    }
  } catch (const MySQLError& e) {
    return std::string("error: ") + e.what();
  }
  // A reader that never completes yields "incomplete", which can never equal Whole's output.
  if (!reader.Complete()) return "incomplete";
  return out;
}

TEST(TextRowReader, AnyCutGivesTheWholeRowsValuesAndErrors) {
  const std::string long300(300, 'L');
  const struct {
    std::string row;
    size_t columns;
  } rows[] = {
      {Bytes().lenenc("42").U8(0xFB).lenenc("").lenenc(std::string("a\0b", 3)), 4},
      {Bytes().lenenc(long300).lenenc("x"), 2},
      {Bytes().U8(0xFE).U64(3).str("abc"), 1},
      {Bytes().U8(0xFD).U24(2).str("ab"), 1},
      {Bytes().lenenc("1"), 2},              // a value too few
      {Bytes().lenenc("1").lenenc("2"), 1},  // a value too many
      {Bytes().lenenc("1").str("xyz"), 1},   // bytes after the last value
      {Bytes().U8(9).str("abc"), 1},         // past the end
      {Bytes().U8(0xFC).U8(0x10), 1},        // truncated length
      {Bytes().U8(0xFF), 1},                 // invalid prefix
      {Bytes().lenenc("a").U8(0xFC).U16(5000).str("abc"), 2},
      {"", 1},
  };
  for (const auto& r : rows) {
    const std::string whole = Whole(r.row, r.columns);
    // The cuts tried are each single cut, each pair of cuts at most 3 bytes apart (an equal pair
    // giving an empty slice), and a cut at every byte; each must give exactly the whole parse or
    // the same error.
    for (size_t a = 0; a <= r.row.size(); ++a) {
      EXPECT_EQ(InPieces(r.row, r.columns, {a}), whole) << "cut at " << a;
      for (size_t b = a; b <= r.row.size() && b < a + 4; ++b)
        EXPECT_EQ(InPieces(r.row, r.columns, {a, b}), whole) << "cuts at " << a << ", " << b;
    }
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < r.row.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(InPieces(r.row, r.columns, everyByte), whole) << "byte by byte";
  }
}

}  // namespace
}  // namespace db::direct
