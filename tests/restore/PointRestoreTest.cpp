// tarvix-restore --archive against the binary-log test server, as a user runs it: a run, then
// transactions at known seconds (several in one second, one of many statements, one begun a
// second before its commit, an ALTER TABLE, writes to another database, a mistaken DELETE), the log captured; restores
// to points by time, GTID and position, each under another database's name, compared with the checksums the source had
// at that moment. The refusals: a point the runs and the archive cannot reach, a log cut or changed in the middle, a
// DROP DATABASE of ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "access/MyQuery.h"
#include "binlog/Archive.h"
#include "binlog/CaptureThread.h"
#include "replay/PointRestore.h"
#include "runfiles/BinlogPoint.h"
#include "runfiles/Manifest.h"
#include "tests/restore/RestoreToolFixture.h"

namespace restoretest {
namespace {

std::string One(db::TMyConnection& c, const std::string& sql, size_t column = 0) {
  db::TMyQuery q(&c);
  q.SetSQL(sql);
  q.Open();
  return q.Eof() ? std::string() : q.Fields(column).AsString();
}

class PointInTime : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing_support::PerTestDatabase("pit");
    other_ = db_ + "_o";
    target_ = db_ + "_r";
    dir_ = testing_support::NewTempFolder("tarvix-point");
    c_ = testing_support::MakeBinlogConnection(false);
    c_->Open();
    for (const std::string& d : {db_, other_, target_}) c_->ExecSQL("DROP DATABASE IF EXISTS `" + d + "`");
    for (const std::string& sql : {
             "CREATE DATABASE `" + db_ + "`",
             "CREATE DATABASE `" + other_ + "`",
             "CREATE TABLE `" + db_ +
                 "`.vendas (id INT AUTO_INCREMENT PRIMARY KEY, item VARCHAR(40), "
                 "valor DECIMAL(12,2), quando DATETIME(3), nota TEXT)",
             "CREATE TABLE `" + db_ + "`.caixa (id INT PRIMARY KEY, saldo DECIMAL(12,2))",
             "CREATE TABLE `" + other_ + "`.t (id INT AUTO_INCREMENT PRIMARY KEY, x INT)",
             "INSERT INTO `" + db_ +
                 "`.vendas (item, valor, quando, nota) VALUES ('pão', 1.50, NOW(3), NULL), "
                 "('café', 12.00, NOW(3), REPEAT('ç', 300))",
             "INSERT INTO `" + db_ + "`.caixa VALUES (1, 100.00)",
         })
      c_->ExecSQL(sql);
  }
  void TearDown() override {
    for (const std::string& d : {db_, other_, target_}) c_->ExecSQL("DROP DATABASE IF EXISTS `" + d + "`");
    std::filesystem::remove_all(dir_);
  }

  std::string Server() const {
    return " --host " + testing_support::BinlogHost() + " --port " + std::to_string(testing_support::BinlogPort()) +
           " --password " + testing_support::kRootPassword;
  }
  std::string Run() {
    const std::string out = dir_ + "/runs";
    const Result r = RunCommand(std::string(TARVIX_DUMP_PATH) + Server() + " --database " + db_ +
                                " --all --output-dir " + Quote(out));
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
  }
  // Starts the next second and returns it.
  std::time_t NextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::time(nullptr);
  }
  void Sql(const std::string& sql) { c_->ExecSQL(sql); }
  std::string LastGtid() { return One(*c_, "SELECT @@last_gtid"); }
  std::string MasterPosition() { return One(*c_, "SHOW MASTER STATUS", 0) + ":" + One(*c_, "SHOW MASTER STATUS", 1); }
  // The tables' checksums, which the same rows under the same definition give alike.
  std::string Checksums(const std::string& database) {
    return One(*c_, "CHECKSUM TABLE `" + database + "`.vendas EXTENDED", 1) + "/" +
           One(*c_, "CHECKSUM TABLE `" + database + "`.caixa EXTENDED", 1) + "/" +
           One(*c_,
               "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
               "WHERE TABLE_SCHEMA = '" +
                   database + "' AND TABLE_NAME = 'vendas'");
  }
  // The archive of the whole log the server holds now.
  std::string Capture() {
    binlog::CaptureSettings s;
    s.server.host = testing_support::BinlogHost();
    s.server.port = testing_support::BinlogPort();
    s.server.password = testing_support::kRootPassword;
    s.server.direct = true;
    s.archive = dir_ + "/binlog";
    s.heartbeatSeconds = 1;
    binlog::CaptureThread capture(s);
    const std::string file = One(*c_, "SHOW MASTER STATUS", 0);
    const uint64_t position = std::stoull(One(*c_, "SHOW MASTER STATUS", 1));
    for (int i = 0; i < 600; ++i) {
      const binlog::CaptureReport r = capture.Report();
      // Past the point, or in a later log (another case of this suite may rotate the log meanwhile:
      // the server's names are one prefix and a zero-padded number, so they compare as text).
      if (r.file > file || (r.file == file && r.position >= position)) return s.archive;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the capture did not catch up: "
                  << binlog::ProblemText(capture.Report().problem, capture.Report().detail);
    return s.archive;
  }
  Result RestoreTo(const std::string& point, const std::string& archive, const std::string& runs) {
    c_->ExecSQL("DROP DATABASE IF EXISTS `" + target_ + "`");
    return RunCommand(std::string(TARVIX_RESTORE_PATH) + Server() + " --database " + target_ + " --create --archive " +
                      Quote(archive) + " " + point + " " + Quote(runs));
  }
  static std::string Until(std::time_t t) { return "--until \"" + runfiles::LocalDateTime(t) + "\""; }

  std::string db_, other_, target_, dir_;
  std::unique_ptr<db::TMyConnection> c_;
};

TEST_F(PointInTime, every_point_gives_the_database_as_it_was_then_and_nothing_of_another) {
  const std::string runs = Run();
  const std::string atRun = Checksums(db_);

  const std::time_t s1 = NextSecond();
  Sql("INSERT INTO `" + db_ + "`.vendas (item, valor, quando) VALUES ('leite', 4.20, NOW(3))");
  Sql("INSERT INTO `" + other_ + "`.t (x) VALUES (1)");
  Sql("BEGIN");
  Sql("INSERT INTO `" + db_ + "`.vendas (item, valor, quando) VALUES ('queijo', 30.00, NOW(3))");
  Sql("UPDATE `" + db_ + "`.caixa SET saldo = saldo + 30 WHERE id = 1");
  Sql("INSERT INTO `" + other_ + "`.t (x) VALUES (2)");
  Sql("COMMIT");
  // Begun in this second, committed in the next: it belongs to the next.
  auto slow = testing_support::MakeBinlogConnection(false);
  slow->Open();
  slow->ExecSQL("BEGIN");
  slow->ExecSQL("INSERT INTO `" + db_ + "`.vendas (item, valor, quando) VALUES ('lento', 9, NOW(3))");
  const std::string afterS1 = Checksums(db_);

  const std::time_t s2 = NextSecond();
  slow->ExecSQL("COMMIT");
  Sql("INSERT INTO `" + db_ + "`.vendas (item, valor, quando) VALUES ('a', 1, NOW(3))");
  const std::string gtidA = LastGtid(), afterA = Checksums(db_);
  Sql("UPDATE `" + db_ + "`.vendas SET valor = valor * 2");
  const std::string positionB = MasterPosition(), afterB = Checksums(db_);
  Sql("INSERT INTO `" + db_ + "`.caixa VALUES (2, 7)");
  const std::string gtidC = LastGtid();
  Sql("INSERT INTO `" + other_ + "`.t (x) VALUES (4)");
  const std::string gtidOther = LastGtid();
  ASSERT_EQ(std::time(nullptr), s2) << "the machine was too slow for four transactions in one second";

  NextSecond();
  Sql("ALTER TABLE `" + db_ + "`.vendas ADD COLUMN vendedor VARCHAR(20) NOT NULL DEFAULT 'ana'");
  Sql("INSERT INTO `" + db_ + "`.vendas (item, valor, quando, vendedor) VALUES ('pão', 1.5, NOW(3), 'bia')");
  Sql("CREATE USER IF NOT EXISTS 'pit_u'@'localhost'");
  Sql("DROP USER 'pit_u'@'localhost'");
  const std::string beforeDelete = Checksums(db_);

  const std::time_t s4 = NextSecond();
  Sql("DELETE FROM `" + db_ + "`.vendas");
  Sql("INSERT INTO `" + other_ + "`.t (x) VALUES (3)");
  const std::string otherRows = One(*c_, "SELECT COUNT(*) FROM `" + other_ + "`.t");
  const std::string archive = Capture();

  struct Case {
    std::string point, checksums;
  };
  const Case cases[] = {
      {Until(s1), atRun},
      {Until(s2), afterS1},
      {"--until-gtid " + gtidA, afterA},
      {"--until-position " + positionB, afterB},
      {Until(s4), beforeDelete},
  };
  for (const Case& c : cases) {
    const Result r = RestoreTo(c.point, archive, runs);
    EXPECT_EQ(r.status, 0) << c.point << "\n" << r.output;
    EXPECT_EQ(Checksums(target_), c.checksums) << c.point << "\n" << r.output;
    EXPECT_EQ(One(*c_, "SELECT COUNT(*) FROM `" + other_ + "`.t"), otherRows) << c.point;
    EXPECT_EQ(One(*c_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + target_ + "'"), "2")
        << c.point;
  }
  // The second of s2 holds four transactions of ours and one of another database: a stop there
  // leaves ours out and names them (the other would not be replayed anyway).
  const Result r = RestoreTo(Until(s2), archive, runs);
  EXPECT_NE(r.output.find("left out: 4 transactions committed in the second"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(gtidA), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(gtidC), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(" " + gtidOther), std::string::npos) << r.output;
  // Accounts are the server's, not the database's: said, never replayed.
  const Result late = RestoreTo(Until(s4), archive, runs);
  EXPECT_NE(late.output.find("not replayed (server-wide): "), std::string::npos) << late.output;
  EXPECT_EQ(One(*c_, "SELECT COUNT(*) FROM mysql.user WHERE User = 'pit_u'"), "0");

  // What the listing shows of the mistaken DELETE's second.
  const Result listed =
      RunCommand(std::string(TARVIX_RESTORE_PATH) + " --archive " + Quote(archive) + " --list-transactions \"" +
                 runfiles::LocalDateTime(s4) + "\" \"" + runfiles::LocalDateTime(s4) + "\"");
  EXPECT_NE(listed.output.find(db_ + ".vendas: 7 deleted"), std::string::npos) << listed.output;
}

TEST_F(PointInTime, points_it_cannot_reach_and_logs_it_cannot_trust_are_refused) {
  Sql("FLUSH BINARY LOGS");
  const std::string runs = Run();
  for (int i = 0; i < 5; ++i) Sql("INSERT INTO `" + db_ + "`.vendas (item) VALUES ('x" + std::to_string(i) + "')");
  Sql("FLUSH BINARY LOGS");
  Sql("INSERT INTO `" + db_ + "`.vendas (item) VALUES ('y')");
  const std::string beforeDrop = LastGtid();
  Sql("DROP DATABASE `" + db_ + "`");
  const std::string dropped = LastGtid();
  const std::string archive = Capture();

  // The run's file, whole now, cut or changed between the run's point and its end.
  std::string runFile;
  size_t point = 0;
  for (const auto& f : std::filesystem::directory_iterator(runs))
    if (f.is_directory()) {
      const auto p = runfiles::ParseBinlogPoint(runfiles::ReadManifest(f.path().string()).binlogJson);
      runFile = p->file;
      point = p->position;
    }
  const std::string spoilt = dir_ + "/spoilt";
  struct Spoil {
    const char* name;
    std::function<void(std::string&, size_t)> change;
    std::vector<const char*> says;  // any one of them
  };
  const Spoil spoils[] = {
      // Where the hole falls decides what the reader meets first: bytes that are no event (the
      // hole inside an event), or an event length that runs past the file's end (the hole at an
      // event's start, the false length large) — the file's layout differs with what else the
      // server logged meanwhile.
      {"cut",
       [](std::string& bytes, size_t at) { bytes.erase((at + bytes.size()) / 2, 100); },
       {"(the file was changed or damaged)", "is cut at byte"}},
      {"changed", [](std::string& bytes, size_t) { bytes[bytes.size() - 50] ^= 0x20; }, {"checksum does not hold"}},
      {"short", [](std::string& bytes, size_t) { bytes.resize(bytes.size() - 30); }, {"is cut at byte"}},
  };
  for (const Spoil& s : spoils) {
    std::filesystem::remove_all(spoilt);
    std::filesystem::copy(archive, spoilt, std::filesystem::copy_options::recursive);
    std::string bytes = ReadFile(spoilt + "/" + runFile);
    s.change(bytes, point);
    std::ofstream(spoilt + "/" + runFile, std::ios::binary | std::ios::trunc) << bytes;
    const Result r = RestoreTo("--until-gtid " + beforeDrop, spoilt, runs);
    EXPECT_EQ(r.status, 1) << s.name << "\n" << r.output;
    EXPECT_TRUE(std::any_of(s.says.begin(), s.says.end(),
                            [&](const char* says) { return r.output.find(says) != std::string::npos; }))
        << s.name << "\n"
        << r.output;
    EXPECT_NE(r.output.find("--until-position " + runFile + ":"), std::string::npos) << s.name << "\n" << r.output;
    EXPECT_NE(r.output.find("nothing was restored"), std::string::npos) << s.name << "\n" << r.output;
  }

  const std::time_t started = std::time(nullptr);
  const std::pair<std::string, const char*> refused[] = {
      {Until(started - 3600), "before the oldest run"},
      {Until(started + 3600), "after the archive's last transaction"},
      {"--until-gtid 0-1-999999999", "is not in the archived log"},
  };
  for (const auto& [point, says] : refused) {
    const Result r = RestoreTo(point, archive, runs);
    EXPECT_EQ(r.status, 1) << point << "\n" << r.output;
    EXPECT_NE(r.output.find(says), std::string::npos) << point << "\n" << r.output;
  }

  // The DROP DATABASE of ours ends the replay before it, saying so; everything before is there.
  const Result r = RestoreTo("--until-gtid " + dropped, archive, runs);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("drops the database itself"), std::string::npos) << r.output;
  EXPECT_EQ(One(*c_, "SELECT COUNT(*) FROM `" + target_ + "`.vendas"), "8") << r.output;
}

}  // namespace
}  // namespace restoretest
