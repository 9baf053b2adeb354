// The capture against the binary-log test server: its archive holds the server's own files byte
// for byte through a restart, a dropped connection and a time it was off; a purged log is a gap
// it reports; servers and accounts it cannot follow are refused, saying why.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "access/MyQuery.h"
#include "binlog/Archive.h"
#include "binlog/Capture.h"
#include "binlog/CaptureThread.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string One(db::TMyConnection& c, const std::string& sql, size_t column = 0) {
  db::TMyQuery q(&c);
  q.SetSQL(sql);
  q.Open();
  return q.Eof() ? std::string() : q.Fields(column).AsString();
}

db::ServerSettings BinlogServer(const std::string& user = "root", const std::string& password = "vbr7463") {
  db::ServerSettings s;
  s.host = testing_support::BinlogHost();
  s.port = testing_support::BinlogPort();
  s.user = user;
  s.password = password;
  s.direct = true;
  s.connectTimeout = 10;
  return s;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::NewTempFolder("tarvix-capture");
    admin_ = testing_support::MakeBinlogConnection(false);
    admin_->Open();
    admin_->ExecSQL("CREATE DATABASE IF NOT EXISTS captura");
    admin_->ExecSQL("CREATE TABLE IF NOT EXISTS captura.vendas (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40))");
    admin_->ExecSQL("CREATE TABLE IF NOT EXISTS captura.caixa (id INT AUTO_INCREMENT PRIMARY KEY, v INT) ENGINE=Aria");
    settings_.server = BinlogServer();
    settings_.archive = dir_ + "/binlog";
    settings_.heartbeatSeconds = 1;
    settings_.retrySeconds = 1;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Reconnect() {
    admin_ = testing_support::MakeBinlogConnection(false);
    admin_->Open();
  }
  void Write(int transactions, const std::string& tag) {
    for (int i = 0; i < transactions; ++i) {
      admin_->ExecSQL("INSERT INTO captura.vendas (v) VALUES ('" + tag + std::to_string(i) + "')");
      if (i % 5 == 0) admin_->ExecSQL("INSERT INTO captura.caixa (v) VALUES (" + std::to_string(i) + ")");
    }
  }
  // Waits (up to a minute) until the capture has the server's log up to its end. The server
  // writes a few events of its own a moment after a rotation, so its end is read every time.
  void WaitCaughtUp(binlog::CaptureThread& capture) {
    std::string file;
    uint64_t position = 0;
    for (int i = 0; i < 600; ++i) {
      file = One(*admin_, "SHOW MASTER STATUS", 0);
      position = std::stoull(One(*admin_, "SHOW MASTER STATUS", 1));
      const binlog::CaptureReport r = capture.Report();
      if (r.file == file && r.position == position) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const binlog::CaptureReport r = capture.Report();
    FAIL() << "the capture stands at " << r.file << ":" << r.position << ", the server at " << file << ":" << position
           << " (" << binlog::ProblemText(r.problem, r.detail) << ")";
  }
  // Ends the server's side of the capture's connections (a stopped capture's too, which the
  // server would otherwise notice only at its next heartbeat, keeping its log from a purge).
  void DropCaptureConnections() {
    db::TMyQuery q(admin_.get());
    q.SetSQL("SELECT ID FROM information_schema.PROCESSLIST WHERE COMMAND LIKE 'Binlog Dump%' AND USER = 'root'");
    q.Open();
    std::vector<std::string> ids;
    for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsString());
    q.Close();
    for (const std::string& id : ids) admin_->ExecSQL("KILL " + id);
  }
  // Every file of the archive (no capture running) is the server's file of that name: whole ones byte for byte, the
  // open one but for the flag by which the server marks its own open file.
  void ExpectArchiveEqualsServer() {
    const fs::path serverDir = fs::path(One(*admin_, "SELECT @@log_bin_basename")).parent_path();
    const binlog::Archive archive(settings_.archive);
    ASSERT_FALSE(archive.Files().empty());
    for (const binlog::ArchivedFile& f : archive.Files()) {
      std::string mine = ReadFile(fs::path(settings_.archive) / (f.whole ? f.name : f.name + binlog::kPartialSuffix));
      std::string theirs = ReadFile(serverDir / f.name);
      ASSERT_EQ(mine.size(), theirs.size()) << f.name;
      if (!f.whole) {
        constexpr size_t kFlags = 4 + 17;  // the format event's flags, LOG_EVENT_BINLOG_IN_USE_F
        theirs[kFlags] = static_cast<char>(theirs[kFlags] & ~1);
      }
      EXPECT_TRUE(mine == theirs) << f.name << " differs from the server's";
    }
  }

  std::string dir_;
  std::unique_ptr<db::TMyConnection> admin_;
  binlog::CaptureSettings settings_;
};

void RestartServer() {
  const std::string command =
      std::string(TARVIX_SANDBOX_SCRIPT) + " restart " + testing_support::BinlogSandbox() + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(CaptureTest, a_restart_and_a_dropped_connection_leave_no_gap_and_no_duplicate) {
  auto capture = std::make_unique<binlog::CaptureThread>(settings_);
  Write(40, "a");
  WaitCaughtUp(*capture);
  RestartServer();
  Reconnect();
  Write(40, "b");
  WaitCaughtUp(*capture);
  // The server drops the capture's connection.
  DropCaptureConnections();
  Write(40, "c");
  WaitCaughtUp(*capture);
  EXPECT_EQ(capture->Report().gap, "");
  capture.reset();
  ExpectArchiveEqualsServer();
}

TEST_F(CaptureTest, after_being_off_it_catches_up_and_a_purged_log_is_a_gap) {
  {
    binlog::CaptureThread capture(settings_);
    Write(10, "a");
    WaitCaughtUp(capture);
  }
  // Off while the server goes on into new files.
  Write(20, "b");
  admin_->ExecSQL("FLUSH BINARY LOGS");
  Write(20, "c");
  {
    binlog::CaptureThread capture(settings_);
    WaitCaughtUp(capture);
    EXPECT_EQ(capture.Report().gap, "");
  }
  ExpectArchiveEqualsServer();

  // Off again, and the server purges what the capture has not read.
  Write(10, "d");
  admin_->ExecSQL("FLUSH BINARY LOGS");
  Write(10, "e");
  const std::string current = One(*admin_, "SHOW MASTER STATUS");
  DropCaptureConnections();
  // A log stays until the server's own recovery no longer needs it, a moment after the rotation.
  for (int i = 0; i < 100 && One(*admin_, "SHOW BINARY LOGS") != current; ++i) {
    admin_->ExecSQL("PURGE BINARY LOGS TO '" + current + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(One(*admin_, "SHOW BINARY LOGS"), current);
  {
    binlog::CaptureThread capture(settings_);
    WaitCaughtUp(capture);
    // Said in the tray's hint while the capture goes on.
    EXPECT_NE(binlog::CaptureHintPt(capture.Report()).find("lacuna: mysql-bin."), std::string::npos);
  }
  const binlog::Archive archive(settings_.archive);
  size_t gaps = 0;
  for (const binlog::ArchivedFile& f : archive.Files()) gaps += !f.gapAfter.empty();
  EXPECT_EQ(gaps, 1u);
  EXPECT_EQ(archive.Files().back().name, current);
  EXPECT_NE(ReadFile(fs::path(settings_.archive) / "tarvix-backup.log").find("lacuna"), std::string::npos);
}

TEST_F(CaptureTest, a_second_capture_with_the_same_replica_id_is_refused) {
  settings_.serverId = 4000000001u;
  binlog::CaptureThread first(settings_);
  WaitCaughtUp(first);
  binlog::CaptureSettings second = settings_;
  second.archive = dir_ + "/outro";
  const std::atomic<bool> stop{false};
  const binlog::CaptureReport r = binlog::Capture(second, nullptr).Run(stop);
  EXPECT_EQ(r.problem, binlog::Problem::ServerIdInUse) << binlog::ProblemText(r.problem, r.detail);
  // The first one went on undisturbed.
  Write(5, "f");
  WaitCaughtUp(first);
  EXPECT_EQ(first.Report().problem, binlog::Problem::None);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> setUp, tearDown;
  binlog::Problem expected;
  bool plainServer = false;
  std::string user = "root", password = "vbr7463";
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public CaptureTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, a_server_or_account_that_cannot_be_followed_is_refused_saying_why) {
  const RefusalCase& c = GetParam();
  for (const std::string& sql : c.setUp) admin_->ExecSQL(sql);
  binlog::CaptureSettings settings = settings_;
  settings.server = BinlogServer(c.user, c.password);
  if (c.plainServer) {
    settings.server.host = testing_support::TestHost();
    settings.server.port = testing_support::TestPort();
  }
  const std::atomic<bool> stop{false};
  const binlog::CaptureReport r = binlog::Capture(settings, nullptr).Run(stop);
  for (const std::string& sql : c.tearDown) admin_->ExecSQL(sql);
  EXPECT_EQ(r.state, binlog::CaptureState::Refused);
  EXPECT_EQ(r.problem, c.expected) << binlog::ProblemText(r.problem, r.detail);
  // Said once in the archive's log, in Portuguese.
  const std::string log = ReadFile(fs::path(settings.archive) / "tarvix-backup.log");
  EXPECT_NE(log.find(binlog::ProblemTextPt(r.problem, r.detail)), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(RefusalCase{"log_bin_off", {}, {}, binlog::Problem::LogBinOff, true},
                      RefusalCase{"statement_format",
                                  {"SET GLOBAL binlog_format = 'STATEMENT'"},
                                  {"SET GLOBAL binlog_format = 'ROW'"},
                                  binlog::Problem::NotRowFormat},
                      RefusalCase{"minimal_row_image",
                                  {"SET GLOBAL binlog_row_image = 'MINIMAL'"},
                                  {"SET GLOBAL binlog_row_image = 'FULL'"},
                                  binlog::Problem::RowImageNotFull},
                      RefusalCase{"no_binlog_monitor",
                                  {"CREATE OR REPLACE USER 'leitor'@'127.0.0.1' IDENTIFIED BY 'senha1'",
                                   "GRANT SELECT ON *.* TO 'leitor'@'127.0.0.1'"},
                                  {"DROP USER 'leitor'@'127.0.0.1'"},
                                  binlog::Problem::NoPrivilege,
                                  false,
                                  "leitor",
                                  "senha1"},
                      RefusalCase{"no_replication_slave",
                                  {"CREATE OR REPLACE USER 'leitor'@'127.0.0.1' IDENTIFIED BY 'senha1'",
                                   "GRANT SELECT, BINLOG MONITOR ON *.* TO 'leitor'@'127.0.0.1'"},
                                  {"DROP USER 'leitor'@'127.0.0.1'"},
                                  binlog::Problem::NoPrivilege,
                                  false,
                                  "leitor",
                                  "senha1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
