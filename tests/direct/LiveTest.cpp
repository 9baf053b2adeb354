// The direct mode against the real test server (TARVIX_TEST_HOST / TARVIX_TEST_PORT).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "platform/Sockets.h"
#include "tests/direct/ErrorCode.h"

namespace db {
namespace {

// The root password of the test server, shared by every connection that Live builds.
constexpr const char* kPassword = "vbr7463";

// Builds parameters for the test server as root in utf8mb4. It throws when either environment
// variable is missing, and std::stoul throws on a port that is not a number. Passing a database
// name makes the session open in that database.
ConnectParams Live(std::string database = "") {
  const char* host = std::getenv("TARVIX_TEST_HOST");
  const char* port = std::getenv("TARVIX_TEST_PORT");
  if (!host || !port) throw std::runtime_error("TARVIX_TEST_HOST and TARVIX_TEST_PORT must name the test server");
  ConnectParams p;
  p.host = host;
  p.port = static_cast<unsigned>(std::stoul(port));
  p.user = "root";
  p.password = kPassword;
  p.database = std::move(database);
  p.charset = "utf8mb4";
  p.connectTimeoutSec = 10;
  p.readTimeoutSec = 60;
  return p;
}

using direct_test::ErrorCode;

// The single value of a one-row, one-column result.
std::string Scalar(Session& s, std::string_view sql) {
  // This is a buffered query. A null result means the statement returned no result set, as DO 1
  // does in the login test.
  auto r = s.Query(sql, false);
  if (!r) throw std::runtime_error("no result");
  // Only the first row's first field is read; any further rows or columns are ignored.
  const FieldValue* v = r->Fetch();
  if (!v || v[0].isNull) throw std::runtime_error("no value");
  return std::string(v[0].Bytes());
}

// A database of each test's own (ctest runs the tests in parallel), dropped again at the end.
class LiveDb : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name comes from the suite and test so parallel tests never share a database. For
    // example, LiveDb.ServerErrorsLeaveTheSessionUsable gives
    // direct_livedb_servererrorsleavethesessionusable. The / in parameterized names such as
    // Modes/LiveModes becomes _.
    db_ = "direct_";
    for (char c : std::string(info->test_suite_name()) + "_" + info->name())
      db_.push_back(std::isalnum(static_cast<unsigned char>(c))
                        ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                        : '_');
    // The name is cut to 64 characters, the server's limit on a database name.
    db_.resize(std::min<size_t>(db_.size(), 64));
    admin_ = OpenDirectSession(Live());
    // Dropping first clears a database left behind by a run that died before TearDown.
    admin_->Query("DROP DATABASE IF EXISTS " + db_, false);
    admin_->Query("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4", false);
    // The test session opens inside the new database, so statements can use bare table names.
    // admin_ stays open so it can drop the database later.
    s_ = OpenDirectSession(Live(db_));
  }
  void TearDown() override {
    // The test's own session closes first, so it no longer uses the database being dropped.
    s_.reset();
    // admin_ is null when SetUp threw before opening it, and then there is nothing to drop.
    if (admin_) admin_->Query("DROP DATABASE IF EXISTS " + db_, false);
  }
  std::string db_;
  std::unique_ptr<Session> admin_;
  std::unique_ptr<Session> s_;
};

TEST(LiveLogin, GoodLoginReportsTheSession) {
  auto s = OpenDirectSession(Live());
  // The version must carry no 5.5.5- prefix and must match what the server itself reports through
  // VERSION().
  EXPECT_FALSE(s->ServerVersion().starts_with("5.5.5-"));
  EXPECT_EQ(s->ServerVersion(), Scalar(*s, "SELECT VERSION()"));
  EXPECT_EQ(s->CharacterSetName(), "utf8mb4");
  // Four bytes per character is the utf8mb4 maximum.
  EXPECT_EQ(s->MaxBytesPerChar(), 4u);
  EXPECT_EQ(Scalar(*s, "SELECT @@character_set_client"), "utf8mb4");
  EXPECT_EQ(Scalar(*s, "SELECT @@character_set_results"), "utf8mb4");
  EXPECT_FALSE(s->ClientVersion().empty());
  // A statement without a result set yields a null result rather than an empty one.
  EXPECT_EQ(s->Query("DO 1", false), nullptr);
}

// Finds a loopback port with nothing listening on it: the listener is opened only to learn a port
// and is closed again at once.
unsigned FreePort() {
  unsigned port = 0;
  platform::sockets::Close(platform::sockets::ListenOnLoopback(port));
  return port;
}

TEST(LiveLogin, RefusedLogins) {
  struct Case {
    const char* name;
    ConnectParams params;
    unsigned code;
  };
  // Each case starts from working parameters and has exactly one of them broken below, so each
  // error code belongs to that one change.
  Case cases[] = {{"wrong password", Live(), 1045},
                  {"unknown database", Live("direct_no_such_db"), 1049},
                  {"nothing listening", Live(), CR_CONN_HOST_ERROR},
                  {"unknown host", Live(), CR_UNKNOWN_HOST},
                  {"unknown charset", Live(), 2019}};
  cases[0].params.password = "wrong";
  cases[2].params.port = FreePort();
  // The .invalid domain never resolves, so the name lookup itself fails.
  cases[3].params.host = "no-such-host.invalid";
  cases[4].params.charset = "klingon";
  // The case name is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(ErrorCode([&] { OpenDirectSession(c.params); }), c.code) << c.name;
}

TEST(LiveLogin, LocalhostResolves) {
  ConnectParams p = Live();
  // Assumes the test server also answers on this machine at the same port, reached through name
  // resolution instead of an address.
  p.host = "localhost";
  auto s = OpenDirectSession(p);
  EXPECT_EQ(Scalar(*s, "SELECT 1"), "1");
}

// Expected values as the server describes these columns to any client.
struct ColumnCase {
  const char* name;
  uint8_t type;
  uint32_t flags;
  uint16_t charsetnr;
  uint32_t length;
  uint8_t decimals;
};

// Bit values of the column flags that the server sends with each column definition.
constexpr uint32_t kNotNull = 1, kPriKey = 2, kBlob = 16, kUnsigned = 32, kZerofill = 64, kBinary = 128, kEnum = 256,
                   kAutoIncrement = 512, kSet = 2048, kNoDefault = 4096, kPartKey = 16384, kNum = 32768;

TEST_F(LiveDb, ColumnDefinitionsOfCommonTypes) {
  s_->Query(
      "CREATE TABLE t (c_id INT AUTO_INCREMENT PRIMARY KEY, c_tinyint TINYINT NOT NULL, c_smallint SMALLINT UNSIGNED, "
      "c_bigint BIGINT, c_decimal DECIMAL(10,2), c_float FLOAT, c_double DOUBLE, c_date DATE, c_datetime DATETIME(3), "
      "c_timestamp TIMESTAMP NULL, c_time TIME, c_year YEAR, c_char CHAR(10), c_varchar VARCHAR(50) NOT NULL, c_text "
      "TEXT, "
      "c_blob BLOB, c_longblob LONGBLOB, c_varbinary VARBINARY(20), c_enum ENUM('a','b'), c_set SET('x','y'), c_bit "
      "BIT(3))",
      false);
  // Character columns report lengths in bytes, four per utf8mb4 character: CHAR(10) gives 40,
  // VARCHAR(50) gives 200, TEXT gives 65535 × 4 = 262140, and SET('x','y') gives 3 × 4 = 12 for
  // "x,y".
  const ColumnCase expected[] = {
      {"c_id", 3, kNotNull | kPriKey | kAutoIncrement | kNum | kPartKey, 63, 11, 0},
      {"c_tinyint", 1, kNotNull | kNoDefault | kNum, 63, 4, 0},
      {"c_smallint", 2, kUnsigned | kNum, 63, 5, 0},
      {"c_bigint", 8, kNum, 63, 20, 0},
      {"c_decimal", 246, kNum, 63, 12, 2},
      {"c_float", 4, kNum, 63, 12, 31},
      {"c_double", 5, kNum, 63, 22, 31},
      {"c_date", 10, kBinary, 63, 10, 0},
      {"c_datetime", 12, kBinary, 63, 23, 3},
      {"c_timestamp", 7, kUnsigned | kBinary, 63, 19, 0},
      {"c_time", 11, kBinary, 63, 10, 0},
      {"c_year", 13, kUnsigned | kZerofill | kNum, 63, 4, 0},
      {"c_char", 254, 0, 45, 40, 0},
      {"c_varchar", 253, kNotNull | kNoDefault, 45, 200, 0},
      {"c_text", 252, kBlob, 45, 262140, 0},
      {"c_blob", 252, kBlob | kBinary, 63, 65535, 0},
      {"c_longblob", 252, kBlob | kBinary, 63, 4294967295u, 0},
      {"c_varbinary", 253, kBinary, 63, 20, 0},
      {"c_enum", 254, kEnum, 45, 4, 0},
      {"c_set", 254, kSet, 45, 12, 0},
      {"c_bit", 16, kUnsigned, 63, 3, 0},
  };
  // The alias makes table and orgTable differ, so the test can tell which name each field carries.
  auto r = s_->Query("SELECT * FROM t AS alias", false);
  ASSERT_TRUE(r);
  // The ASSERT stops the test here when the counts differ, so the loop never indexes past either
  // array.
  ASSERT_EQ(r->Columns().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ColumnDef& c = r->Columns()[i];
    const ColumnCase& e = expected[i];
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.orgName, e.name);
    EXPECT_EQ(c.table, "alias") << e.name;
    EXPECT_EQ(c.orgTable, "t") << e.name;
    EXPECT_EQ(c.db, db_) << e.name;
    EXPECT_EQ(c.type, e.type) << e.name;
    EXPECT_EQ(c.flags, e.flags) << e.name;
    EXPECT_EQ(c.charsetnr, e.charsetnr) << e.name;
    EXPECT_EQ(c.length, e.length) << e.name;
    EXPECT_EQ(c.decimals, e.decimals) << e.name;
  }
  // The table is empty, so the first Fetch already reports the end.
  EXPECT_EQ(r->Fetch(), nullptr);
}

// The bool parameter becomes the second argument of Query: false for the Buffered instances, true
// for the Streaming ones.
class LiveModes : public LiveDb, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveModes, ValuesNullEmptyAndEmbeddedNul) {
  s_->Query("CREATE TABLE v (id INT PRIMARY KEY, b VARBINARY(10), s VARCHAR(10))", false);
  // Row 1 holds a NULL binary and an empty string, and row 3 the reverse, so NULL and empty must
  // be told apart in both column types. Row 2 puts a zero byte inside a value.
  s_->Query("INSERT INTO v VALUES (1, NULL, ''), (2, X'610062', 'x'), (3, '', NULL)", false);
  auto r = s_->Query("SELECT id, b, s FROM v ORDER BY id", GetParam());
  ASSERT_TRUE(r);
  struct Row {
    const char* id;
    bool bNull;
    std::string b;
    bool sNull;
    std::string s;
  };
  const Row expected[] = {
      {"1", true, "", false, ""}, {"2", false, std::string("a\0b", 3), false, "x"}, {"3", false, "", true, ""}};
  for (const Row& e : expected) {
    const FieldValue* v = r->Fetch();
    ASSERT_TRUE(v) << e.id;
    EXPECT_EQ(v[0].Bytes(), e.id);
    EXPECT_EQ(v[1].isNull, e.bNull) << e.id;
    EXPECT_EQ(v[1].Bytes(), e.b) << e.id;
    EXPECT_EQ(v[2].isNull, e.sNull) << e.id;
    EXPECT_EQ(v[2].Bytes(), e.s) << e.id;
  }
  EXPECT_EQ(r->Fetch(), nullptr);
  // Once the end is reached, Fetch keeps returning null on further calls.
  EXPECT_EQ(r->Fetch(), nullptr);
}

TEST_P(LiveModes, BlobBiggerThanOnePacketBothWays) {
  // 20 MiB of varied bytes, sent as a 40 MiB hex literal and read back as one split row.
  std::string blob(20u << 20, '\0');
  // Multiplying the index and keeping higher bits gives varied bytes, so a misplaced chunk on
  // read-back would not compare equal.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
  static const char kHex[] = "0123456789ABCDEF";
  std::string sql = "INSERT INTO big VALUES (1, X'";
  // Reserves two hex digits per byte plus the closing quote and parenthesis, so 40 MiB of appends
  // do not reallocate.
  sql.reserve(sql.size() + 2 * blob.size() + 3);
  for (unsigned char c : blob) {
    sql.push_back(kHex[c >> 4]);
    sql.push_back(kHex[c & 15]);
  }
  sql += "')";
  s_->Query("CREATE TABLE big (id INT PRIMARY KEY, b LONGBLOB)", false);
  s_->Query(sql, false);
  // Checking the stored length first means a failure here points at sending rather than reading.
  EXPECT_EQ(Scalar(*s_, "SELECT LENGTH(b) FROM big"), std::to_string(blob.size()));
  // b comes first, so the split falls inside the first field and id must still be read after it.
  auto r = s_->Query("SELECT b, id FROM big", GetParam());
  const FieldValue* v = r->Fetch();
  ASSERT_TRUE(v);
  // EXPECT_TRUE is used on a comparison because EXPECT_EQ would print both 20 MiB strings on
  // failure.
  EXPECT_TRUE(v[0].Bytes() == blob);
  EXPECT_EQ(v[1].Bytes(), "1");
  EXPECT_EQ(r->Fetch(), nullptr);
}

TEST_P(LiveModes, ManyRowsInOrder) {
  // Row n holds n and n % 300 copies of x, so lengths run 1..299 and then 0 again.
  auto r = s_->Query("SELECT seq, REPEAT('x', seq % 300) FROM seq_1_to_20000", GetParam());
  size_t n = 0;
  while (const FieldValue* v = r->Fetch()) {
    ++n;
    // ASSERT ends the test at the first bad row instead of reporting thousands of failures.
    ASSERT_EQ(v[0].Bytes(), std::to_string(n));
    // For example, row 300 gives an empty string and row 301 one character again.
    ASSERT_EQ(v[1].length, n % 300);
  }
  EXPECT_EQ(n, 20000u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Streaming" : "Buffered"; });

TEST_F(LiveDb, StreamingBlocksOtherStatementsUntilDoneOrDestroyed) {
  {
    // 100000 rows keep the streamed result unfinished after a single Fetch.
    auto r = s_->Query("SELECT seq FROM seq_1_to_100000", true);
    ASSERT_TRUE(r->Fetch());
    // While rows remain unread, any other statement on the session fails with the out-of-sync
    // code.
    EXPECT_EQ(ErrorCode([&] { s_->Query("SELECT 1", false); }), CR_COMMANDS_OUT_OF_SYNC);
    // Destroyed half-way: the remaining rows are drained.
  }
  // This succeeds only if destroying the result above read off the rows it still owed.
  EXPECT_EQ(Scalar(*s_, "SELECT 2"), "2");
  auto r = s_->Query("SELECT 1", true);
  while (r->Fetch()) {}
  EXPECT_EQ(Scalar(*s_, "SELECT 3"), "3");  // read to its end, the result no longer blocks
}

TEST_F(LiveDb, ServerErrorsLeaveTheSessionUsable) {
  // Each error comes back as the server's own code, once for a buffered query and once for a
  // streamed one.
  EXPECT_EQ(ErrorCode([&] { s_->Query("SELECT * FROM no_such_table", false); }), 1146u);
  EXPECT_EQ(ErrorCode([&] { s_->Query("SELEKT", true); }), 1064u);
  // The session still answers afterwards, so neither error left unread data behind.
  EXPECT_EQ(Scalar(*s_, "SELECT 'still here'"), "still here");
}

TEST_F(LiveDb, NoBackslashEscapesFollowsTheSqlMode) {
  // The flag follows the session's sql_mode and changes with each SET, without a new connection.
  EXPECT_FALSE(s_->NoBackslashEscapes());
  s_->Query("SET sql_mode='NO_BACKSLASH_ESCAPES'", false);
  EXPECT_TRUE(s_->NoBackslashEscapes());
  // In SQL this is 'a\b'. With the mode on, the backslash is a plain character and comes back kept
  // as a\b.
  EXPECT_EQ(Scalar(*s_, "SELECT 'a\\b'"), "a\\b");
  s_->Query("SET sql_mode=''", false);
  EXPECT_FALSE(s_->NoBackslashEscapes());
}

TEST_F(LiveDb, ResultsOfAProcedureAreDrained) {
  s_->Query("CREATE PROCEDURE two() BEGIN SELECT 1; SELECT 2; END", false);
  auto r = s_->Query("CALL two()", false);
  ASSERT_TRUE(r);
  // Only the first result set is visible through r: its one row, then the end.
  EXPECT_EQ(r->Fetch()[0].Bytes(), "1");
  EXPECT_EQ(r->Fetch(), nullptr);
  // This works only because the procedure's remaining result was drained; otherwise the session
  // would be out of step.
  EXPECT_EQ(Scalar(*s_, "SELECT 3"), "3");
}

}  // namespace
}  // namespace db
