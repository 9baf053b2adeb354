// The run's point in the binary log: the manifest's coordinates lie between the last commit its
// snapshot holds and the first it does not, with one connection and with several.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/MyQuery.h"
#include "dump/MyDump.h"
#include "run/BackupRun.h"
#include "runfiles/BinlogPoint.h"
#include "runfiles/Manifest.h"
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

// Returns the given column of the first row, or an empty string when the query yields no rows.
std::string One(db::TMyConnection& c, const std::string& sql, size_t column = 0) {
  db::TMyQuery q(&c);
  q.SetSQL(sql);
  q.Open();
  return q.Eof() ? std::string() : q.Fields(column).AsString();
}

// Commits one row on a connection of its own and returns the GTID of that transaction.
std::string CommitRow(db::TMyConnection& c, const std::string& value) {
  c.ExecSQL("INSERT INTO vendas (v) VALUES ('" + value + "')");
  // The INSERT commits on its own, so the server's last_gtid read on the same connection names
  // that transaction.
  return One(c, "SELECT @@last_gtid");
}

// Takes the digits after the last '-'. For example, "0-1-57" gives 57.
uint64_t SequenceOf(const std::string& gtid) { return std::stoull(gtid.substr(gtid.rfind('-') + 1)); }

struct BinlogEvent {
  uint64_t pos, endPos;
  std::string type, info;
};

// Reads every event of one binary-log file. Pos is where an event starts and End_log_pos is where
// it ends.
std::vector<BinlogEvent> EventsOf(db::TMyConnection& c, const std::string& file) {
  db::TMyQuery q(&c);
  q.SetSQL("SHOW BINLOG EVENTS IN '" + file + "'");
  q.Open();
  std::vector<BinlogEvent> events;
  for (; !q.Eof(); q.Next())
    events.push_back({static_cast<uint64_t>(q.FieldByName("Pos").AsInteger()),
                      static_cast<uint64_t>(q.FieldByName("End_log_pos").AsInteger()),
                      q.FieldByName("Event_type").AsString(), q.FieldByName("Info").AsString()});
  return events;
}

// Where the transaction of that GTID begins and ends in the file.
std::pair<uint64_t, uint64_t> TransactionSpan(const std::vector<BinlogEvent>& events, const std::string& gtid) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].type != "Gtid" || events[i].info.find("GTID " + gtid) == std::string::npos) continue;
    for (size_t j = i; j < events.size(); ++j)
      if (events[j].type == "Xid") return {events[i].pos, events[j].endPos};
  }
  ADD_FAILURE() << "no transaction " << gtid << " in the binary log";
  return {0, 0};
}

struct CommitAfterSnapshot : run::RunObserver {
  db::TMyConnection* writer = nullptr;
  std::string gtid;
  void TableStarted(size_t, size_t, const std::u16string&) override {
    if (gtid.empty()) gtid = CommitRow(*writer, "depois");
  }
};

// The parameter is the number of reader threads requested, and the suite runs it with 1 and with
// 2.
class SnapshotPointTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_P(SnapshotPointTest, the_manifest_point_lies_between_the_last_commit_in_the_snapshot_and_the_first_after) {
  const std::string database = testing_support::PerTestDatabase("pt");
  auto admin = testing_support::MakeBinlogConnection(false);
  admin->Open();
  admin->ExecSQL("DROP DATABASE IF EXISTS `" + database + "`");
  admin->ExecSQL("CREATE DATABASE `" + database + "`");
  admin->ExecSQL("CREATE TABLE `" + database + "`.vendas (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20))");
  admin->ExecSQL("CREATE TABLE `" + database + "`.caixa (id INT) ENGINE=Aria");
  auto writer = testing_support::MakeBinlogConnection(false, database);
  writer->Open();
  // "antes" is committed before the run starts, so it must be in the dump and lie before the
  // point.
  const std::string before = CommitRow(*writer, "antes");

  dir_ = testing_support::NewTempFolder("tarvix-point");
  auto connection = testing_support::MakeBinlogConnection(true, database);
  connection->Open();
  dump::TMyDump dump;
  dump.SetSettings(dump::BackupDumpSettings());
  dump.SetConnection(connection.get());
  CommitAfterSnapshot observer;
  observer.writer = writer.get();
  run::RunRequest request{*connection, dump, database, dir_};
  request.threads = GetParam();
  const run::RunResult r = run::RunBackup(request, observer);
  ASSERT_TRUE(r.Complete()) << r.failure.message;
  ASSERT_FALSE(observer.gtid.empty());
  // The run must use as many readers as were asked for. readersNote explains the case when it does
  // not.
  EXPECT_EQ(r.readers, GetParam()) << r.readersNote;

  const std::string script = ReadFile(fs::path(r.folder) / "vendas.sql");
  EXPECT_NE(script.find("'antes'"), std::string::npos);
  EXPECT_EQ(script.find("'depois'"), std::string::npos);

  const runfiles::Manifest m = runfiles::ReadManifest(r.folder);
  const std::optional<runfiles::BinlogPoint> point = runfiles::ParseBinlogPoint(m.binlogJson);
  ASSERT_TRUE(point) << m.binlogJson;
  ASSERT_EQ(point->logging, runfiles::BinlogLogging::On) << point->reason;
  const std::vector<BinlogEvent> events = EventsOf(*admin, point->file);
  // The point must be at or after the end of the "antes" transaction and at or before the start of
  // the "depois" one. Both are looked up in the point's own file.
  EXPECT_GE(point->position, TransactionSpan(events, before).second);
  EXPECT_LE(point->position, TransactionSpan(events, observer.gtid).first);
  // The GTID position names the last transaction before the point: ours or a later one of
  // another test, never the one committed after the snapshot.
  EXPECT_GE(SequenceOf(point->gtid), SequenceOf(before));
  EXPECT_LT(SequenceOf(point->gtid), SequenceOf(observer.gtid));
  EXPECT_EQ(point->inexactFor, std::vector<std::string>{"caixa"});
  admin->ExecSQL("DROP DATABASE `" + database + "`");
}

INSTANTIATE_TEST_SUITE_P(Connections, SnapshotPointTest, ::testing::Values(1u, 2u));

TEST(SnapshotPoint, a_server_without_binary_logging_is_said_in_the_manifest) {
  const std::string database = testing_support::PerTestDatabase("pt");
  testing_support::RecreateDatabase(database);
  testing_support::Exec("CREATE TABLE t (x INT)", database);
  const std::string dir = testing_support::NewTempFolder("tarvix-point");
  auto connection = testing_support::MakeConnection(true, database);
  connection->Open();
  dump::TMyDump dump;
  dump.SetSettings(dump::BackupDumpSettings());
  dump.SetConnection(connection.get());
  run::RunObserver observer;
  const run::RunResult r = run::RunBackup({*connection, dump, database, dir}, observer);
  const runfiles::Manifest m = runfiles::ReadManifest(r.folder);
  // Cleanup happens before the assertions, so a failed ASSERT does not leave the folder or the
  // database behind.
  fs::remove_all(dir);
  testing_support::Exec("DROP DATABASE `" + database + "`");
  const std::optional<runfiles::BinlogPoint> point = runfiles::ParseBinlogPoint(m.binlogJson);
  ASSERT_TRUE(point) << m.binlogJson;
  EXPECT_EQ(point->logging, runfiles::BinlogLogging::Off);
}

}  // namespace
