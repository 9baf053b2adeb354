// Cases that change a global setting of the private test server for a while (set back
// afterwards), so CTest runs them alone: verifications whose idle connections the server closes
// after a short wait_timeout, a statement past a small max_allowed_packet, a server that refuses
// LOAD DATA LOCAL, and scripts of a server that reads no backslash escapes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dump/Stream.h"
#include "tests/restore/RestoreToolFixture.h"

namespace {

using namespace restoretest;

// A global variable of the server set for the object's life.
class GlobalSetting {
 public:
  GlobalSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    auto c = testing_support::MakeConnection(false);
    c->Open();
    old_ = restore::QueryValue(*c, "SELECT @@GLOBAL." + name_);
    c->ExecSQL("SET GLOBAL " + name_ + " = " + value);
  }
  ~GlobalSetting() {
    // A number as it stands, anything else (a mode's list) quoted.
    const bool number = !old_.empty() && old_.find_first_not_of("0123456789") == std::string::npos;
    Exec("SET GLOBAL " + name_ + " = " + (number ? old_ : "'" + old_ + "'"));
  }
  GlobalSetting(const GlobalSetting&) = delete;
  GlobalSetting& operator=(const GlobalSetting&) = delete;

 private:
  std::string name_;
  std::string old_;
};

constexpr int kShortWaitTimeout = 2;

// tarvix-restore --verify running on its own, read line by line.
struct Verification {
  Verification(const std::string& database, const std::string& folder)
      : program({TARVIX_RESTORE_PATH, "--host", testing_support::TestHost(), "--port",
                 std::to_string(testing_support::TestPort()), "--password", testing_support::kRootPassword, "--verify",
                 "--database", database, "--threads", "1", folder}) {}

  // The scratch database, once the verification has made it and replays into it.
  std::string Scratch() {
    const std::string step = "replaying the folder into ";
    for (std::string line; program.ReadLine(line);) {
      text += line + "\n";
      if (line.rfind(step, 0) == 0) return line.substr(step.size());
    }
    return {};
  }
  int Finish() {
    for (std::string line; program.ReadLine(line);) text += line + "\n";
    return program.Wait();
  }

  testing_support::StoppableProgram program;
  std::string text;
};

// The first verification is well into its replay, with connections idle for longer than the
// server waits, when a second one starts and cleans up: the first keeps its lock alive, so its
// scratch database is not taken for a leftover; a user's database of the same prefix stays.
TEST_F(RestoreTool, two_verifications_at_once_under_a_short_wait_timeout) {
  if (const std::string why = testing_support::StoppableProgram::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Exec("CREATE TABLE grande (id INT PRIMARY KEY, t VARCHAR(100))", src_);
  Exec("INSERT INTO grande SELECT seq, REPEAT('x', 90) FROM seq_1_to_1500000", src_);
  Exec("CREATE TABLE pequena (id INT PRIMARY KEY)", src_);
  Exec("INSERT INTO pequena SELECT seq FROM seq_1_to_10", src_);
  const std::string folder = Dump();
  const std::string user = "tarvix_verificar_producao";
  Exec("DROP DATABASE IF EXISTS " + user);
  Exec("CREATE DATABASE " + user);
  Exec("CREATE TABLE " + user + "." + restore::kScratchMarkerTable + " (token CHAR(32))");

  const GlobalSetting timeout("wait_timeout", std::to_string(kShortWaitTimeout));
  Verification first(src_, folder);
  const std::string scratch = first.Scratch();
  ASSERT_FALSE(scratch.empty()) << first.text;
  std::this_thread::sleep_for(std::chrono::seconds(2 * kShortWaitTimeout));
  ASSERT_TRUE(SchemaExists(scratch)) << "the first verification is still replaying";

  // The second has cleaned up once it creates its tables.
  Verification second(src_, folder);
  ASSERT_FALSE(second.Scratch().empty()) << second.text;
  EXPECT_TRUE(SchemaExists(scratch));

  for (Verification* v : {&first, &second}) {
    EXPECT_EQ(v->Finish(), 0) << v->text;
    EXPECT_NE(v->text.find("grande: ok"), std::string::npos) << v->text;
    EXPECT_NE(v->text.find("verification passed"), std::string::npos) << v->text;
  }
  EXPECT_FALSE(SchemaExists(scratch));
  EXPECT_TRUE(SchemaExists(user));
  Exec("DROP DATABASE " + user);
}

TEST_F(RestoreTool, a_statement_past_max_allowed_packet_is_refused_before_it_is_read_whole) {
  constexpr size_t kPacket = 16 << 20;
  const GlobalSetting packet("max_allowed_packet", std::to_string(kPacket));
  Exec("CREATE TABLE clientes (id INT PRIMARY KEY, nome LONGTEXT)", dst_);
  // A few kilobytes that decompress to a statement a megabyte past the server's packet.
  const std::string script = dir_ + "/clientes.sql.zst";
  {
    dump::TFileStream stream(script, dump::kScriptCompressionLevel);
    const std::string head =
        "INSERT INTO clientes(id, nome) VALUES (1,'a');\r\nINSERT INTO clientes(id, nome) VALUES (2,'";
    stream.WriteBuffer(head.data(), head.size());
    const std::string block(1 << 20, 'x');
    for (size_t i = 0; i <= kPacket / block.size(); ++i) stream.WriteBuffer(block.data(), block.size());
    stream.WriteBuffer("');\r\n", 5);
    stream.Close();
  }
  ASSERT_LT(fs::file_size(script), kPacket / 1000);
  const Result r = Restore(script);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\"" + script + "\", line 2: a statement longer than the server takes (16777216 bytes"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("its max_allowed_packet): \"INSERT INTO clientes(id, nome) VALUES (2,'xxx"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Count(dst_, "clientes"), 0);
}

// A server with local_infile off: the rows go in as INSERTs, in both modes, and nothing is said.
TEST_F(RestoreTool, a_server_refusing_load_data_local_gets_the_inserts) {
  MakeShop();
  const std::string folder = Dump();
  const GlobalSetting local("local_infile", "0");
  CopySchema();
  for (const char* mode : {"--threads 2", "--direct --threads 2"}) {
    SCOPED_TRACE(mode);
    const Result r = Restore(folder, std::string(mode) + " --truncate");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("LOAD DATA"), std::string::npos) << r.output;
    ExpectSameRows(Tables(src_));
  }
}

// Scripts written without backslash escapes (the source server's mode has NO_BACKSLASH_ESCAPES)
// load byte for byte in both modes.
TEST_F(RestoreTool, scripts_without_backslash_escapes_load_exactly) {
  MakeShop();
  std::string folder;
  {
    const GlobalSetting mode("sql_mode", "CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')");
    folder = Dump("--check-backslashes");
  }
  ASSERT_NE(ReadFile(folder + "/clientes.sql").find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  CopySchema();
  for (const char* mode : {"--threads 2", "--direct --threads 2"}) {
    SCOPED_TRACE(mode);
    const Result r = Restore(folder, std::string(mode) + " --truncate");
    EXPECT_EQ(r.status, 0) << r.output;
    ExpectSameRows(Tables(src_));
  }
}

}  // namespace
