// Where transactions end, and what the archive keeps of a stream that stops half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "binlog/Archive.h"
#include "binlog/ArchiveRetention.h"
#include "run/RunLog.h"
#include "runfiles/BinlogPoint.h"
#include "runfiles/Manifest.h"
#include "tests/binlog/EventBuilder.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace binlog::test {
namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// boundaries holds one flag per event, true where the tracker reports that the event ends a
// transaction; lastGtid is the GTID it holds after the last event.
struct TrackerCase {
  const char* name;
  std::vector<std::pair<uint8_t, std::string>> events;
  std::vector<bool> boundaries;  // after each event
  std::string lastGtid;
};

class TransactionEnds : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TransactionEnds, a_transaction_ends_only_at_its_commit) {
  TransactionTracker tracker;
  Stream s;
  std::vector<bool> seen;
  for (const auto& [type, body] : GetParam().events) {
    const std::string e = s.Next(type, body);
    // Stream gives each event its position; Take sees the parsed header and the raw event and
    // returns the boundary flag.
    seen.push_back(tracker.Take(ParseEventHeader(e), e, kChecksum));
  }
  EXPECT_EQ(seen, GetParam().boundaries);
  EXPECT_EQ(tracker.LastGtid(), GetParam().lastGtid);
}

const std::string kRows(30, 'r');
constexpr uint8_t kTableMap = 19, kWriteRows = 30, kAnnotate = 160;

// The last case shows that events outside any transaction count as boundaries on their own and set
// no GTID.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionEnds,
    ::testing::Values(TrackerCase{"innodb_xid",
                                  {{type::kGtid, GtidBody(5, false)},
                                   {kAnnotate, "INSERT INTO t VALUES (1)"},
                                   {kTableMap, kRows},
                                   {kWriteRows, kRows},
                                   {type::kXid, std::string(8, '\0')}},
                                  {false, false, false, false, true},
                                  "0-1-5"},
                      // Aria and MyISAM end with a COMMIT statement; a BEGIN or an ordinary statement does not end.
                      TrackerCase{"commit_statement",
                                  {{type::kGtid, GtidBody(6, false)},
                                   {type::kQuery, QueryBody("BEGIN")},
                                   {kWriteRows, kRows},
                                   {type::kQuery, QueryBody("COMMIT")}},
                                  {false, false, false, true},
                                  "0-1-6"},
                      // A DDL statement stands alone: its GTID has no BEGIN, and the statement is the end.
                      TrackerCase{
                          "standalone_ddl",
                          {{type::kGtid, GtidBody(7, true)}, {type::kQuery, QueryBody("CREATE TABLE x (a INT)")}},
                          {false, true},
                          "0-1-7"},
                      TrackerCase{"outside_any_transaction",
                                  {{type::kFormatDescription, std::string(40, 'f')}, {161, "mysql-bin.000001"}},
                                  {true, true},
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::NewTempFolder("tarvix-archive"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ArchiveTest, a_stream_cut_inside_a_transaction_resumes_after_the_last_whole_one) {
  Stream s;
  const std::string format = s.Next(type::kFormatDescription, std::string(40, 'f'));
  const std::string gtid1 = s.Next(type::kGtid, GtidBody(1, false));
  const std::string rows1 = s.Next(kWriteRows, kRows);
  const std::string xid1 = s.Next(type::kXid, std::string(8, '\0'));
  // The position right after the first transaction's XID, the point a restart must resume from.
  const uint32_t whole = s.Position();
  const std::string gtid2 = s.Next(type::kGtid, GtidBody(2, false));
  const std::string rows2 = s.Next(kWriteRows, kRows);
  {
    Archive archive(dir_);
    // A made-up rotation opens mysql-bin.000001 in the archive before any real event.
    archive.Take(Event(type::kRotate, 0, RotateBody("mysql-bin.000001"), kArtificialFlag), kChecksum);
    for (const std::string* e : {&format, &gtid1, &rows1, &xid1, &gtid2, &rows2}) archive.Take(*e, kChecksum);
    archive.Sync();
    // Though the file now holds half of the second transaction, the resume point stays at the end
    // of the first.
    ASSERT_EQ(archive.ResumePoint()->position, whole);
  }
  // As after a killed program: the file holds half of the second transaction.
  const fs::path partial = fs::path(dir_) / "mysql-bin.000001.parcial";
  // Every byte taken was written, half transaction included.
  EXPECT_EQ(fs::file_size(partial), s.Position());

  // Reopening cuts the partial file back to the last whole transaction, as the size check below
  // shows.
  Archive again(dir_);
  ASSERT_TRUE(again.ResumePoint());
  EXPECT_EQ(again.ResumePoint()->file, "mysql-bin.000001");
  EXPECT_EQ(again.ResumePoint()->position, whole);
  EXPECT_EQ(again.Files().back().lastGtid, "0-1-1");
  EXPECT_EQ(fs::file_size(partial), whole);

  // The stream starts again at the resume point: the made-up rotation, the format event sent
  // again without a position, and the second transaction whole.
  Stream resumed(whole);
  again.Take(Event(type::kRotate, 0, RotateBody("mysql-bin.000001", whole), kArtificialFlag), kChecksum);
  // A format event with position 0 is not appended again; the size and prefix checks below show
  // the file holds the first one only.
  again.Take(Event(type::kFormatDescription, 0, std::string(40, 'f')), kChecksum);
  for (const std::string& e : {resumed.Next(type::kGtid, GtidBody(2, false)), resumed.Next(kWriteRows, kRows),
                               resumed.Next(type::kXid, std::string(8, '\0'))})
    again.Take(e, kChecksum);
  // The server moves on: the file is whole under its own name.
  again.Take(resumed.Next(type::kRotate, RotateBody("mysql-bin.000002")), kChecksum);
  const std::string file = ReadFile(fs::path(dir_) / "mysql-bin.000001");
  EXPECT_EQ(file.substr(0, 4), kFileMagic);
  EXPECT_EQ(file.size(), resumed.Position());
  EXPECT_EQ(file.substr(4, format.size()), format);
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "mysql-bin.000002.parcial"));
  // The first file's last GTID now comes from the second transaction, taken after the resume.
  EXPECT_EQ(again.Files().front().lastGtid, "0-1-2");
}

TEST_F(ArchiveTest, an_event_that_does_not_continue_the_file_is_refused) {
  Archive archive(dir_);
  archive.Take(Event(type::kRotate, 0, RotateBody("mysql-bin.000001"), kArtificialFlag), kChecksum);
  // The stream starts 100 bytes past the first event's position, so its first event leaves a hole
  // in the file.
  Stream s(kFirstEventPosition + 100);  // a hole of 100 bytes
  EXPECT_THROW(archive.Take(s.Next(type::kFormatDescription, std::string(40, 'f')), kChecksum), std::runtime_error);
  // A file the archive does not hold from its start is not taken up half-way.
  fs::create_directories(dir_ + "/b");
  // An empty archive refuses a rotation into position 5000 of a file it never held from its start.
  Archive other(dir_ + "/b");
  EXPECT_THROW(other.Take(Event(type::kRotate, 0, RotateBody("mysql-bin.000009", 5000), kArtificialFlag), kChecksum),
               std::runtime_error);
}

// A run folder below `runs` whose manifest puts its point into `file`.
void WriteRun(const std::string& runs, const std::string& name, const std::string& file) {
  // The manifest names the server by host and port and puts the run's binlog point in `file`;
  // retention reads both.
  const std::string folder = runs + "/" + name;
  fs::create_directories(folder);
  runfiles::Manifest m;
  m.serverHost = "127.0.0.1";
  m.serverPort = 3307;
  m.database = "loja";
  m.status = runfiles::RunStatus::Complete;
  m.startedAt = m.endedAt = "2024-05-01T08:30:00+00:00";
  runfiles::BinlogPoint p;
  p.logging = runfiles::BinlogLogging::On;
  p.file = file;
  p.position = 1234;
  m.binlogJson = runfiles::BinlogPointJson(p);
  runfiles::WriteManifest(folder, m);
}

TEST_F(ArchiveTest, retention_deletes_only_whole_logs_before_the_oldest_run) {
  const std::string archiveDir = dir_ + "/binlog";
  fs::create_directories(archiveDir);
  {
    Archive archive(archiveDir);
    // Each rotation closes the previous file, so 000001 to 000003 end whole and 000004 stays
    // partial.
    for (const char* name : {"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000003", "mysql-bin.000004"})
      archive.Take(Event(type::kRotate, 0, RotateBody(name), kArtificialFlag), kChecksum);
  }
  fs::create_directories(dir_ + "/runs");
  // The oldest run of this server points into 000003, so only 000001 and 000002 are older than
  // every run.
  WriteRun(dir_ + "/runs", "20240501083000", "mysql-bin.000003");
  WriteRun(dir_ + "/runs", "20240502083000", "mysql-bin.000004");
  // A run of another server says nothing about this one's logs.
  {
    // A copy of a run with another port and an older name; were it counted, 000003 would no longer
    // be the oldest point, which the expected deletions rule out.
    runfiles::Manifest other = runfiles::ReadManifest(dir_ + "/runs/20240501083000");
    other.serverPort = 3308;
    fs::create_directories(dir_ + "/runs/20240101083000");
    runfiles::WriteManifest(dir_ + "/runs/20240101083000", other);
  }
  Archive archive(archiveDir);
  db::ServerSettings server;
  server.host = "127.0.0.1";
  server.port = 3307;
  run::RunLog log(archiveDir, [] { return std::time_t{1714552200}; });
  const std::vector<std::string> deleted =
      ApplyArchiveRetention(archive, dir_ + "/runs", ServerIdentityOf(server), log);
  EXPECT_EQ(deleted, (std::vector<std::string>{"mysql-bin.000001", "mysql-bin.000002"}));
  EXPECT_FALSE(fs::exists(archiveDir + "/mysql-bin.000002"));
  EXPECT_TRUE(fs::exists(archiveDir + "/mysql-bin.000003"));
  EXPECT_TRUE(fs::exists(archiveDir + "/mysql-bin.000004.parcial"));
  // Only 000003 and 000004 remain in the archive's list.
  EXPECT_EQ(archive.Files().size(), 2u);
}

}  // namespace
}  // namespace binlog::test
