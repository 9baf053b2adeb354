// Runs that read with several connections inside one snapshot: the same scripts as one
// connection's, one moment for every table, and the cases where fewer connections read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "access/MyQuery.h"
#include "dump/MyDump.h"
#include "dump/Zstd.h"
#include "platform/NativePath.h"
#include "run/BackupRun.h"
#include "run/KeyRanges.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// The run's failures, for a person reading a failed expectation.
std::string FailuresOf(const run::RunResult& r) {
  std::string text = r.failure.message;
  for (const run::TableOutcome& t : r.tables)
    if (!t.ok) text += " | " + t.path + ": " + t.failure.message;
  return text;
}

// The files of a folder (the scripts, and those of the structure subfolder as "estrutura/…") by
// their names in UTF-8, as the engine names paths on every system.
std::map<std::string, std::string> ScriptsIn(const std::string& folder) {
  std::map<std::string, std::string> scripts;
  for (const auto& e : fs::recursive_directory_iterator(platform::NativePath(folder))) {
    if (e.is_directory()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    const std::u8string name = e.path().lexically_relative(platform::NativePath(folder)).generic_u8string();
    scripts[std::string(name.begin(), name.end())] = s.str();
  }
  return scripts;
}

std::string Decompressed(const std::string& path) {
  std::ifstream f(platform::NativePath(path), std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(f)), {});
  std::string_view in(stored);
  dump::ZstdDecompressor decompressor;
  std::string out;
  char piece[1 << 16];
  while (size_t n = decompressor.Step(in, piece, sizeof piece)) out.append(piece, n);
  EXPECT_TRUE(in.empty() && decompressor.AtFrameEnd()) << path;
  return out;
}

// Small ranges, blocks and budget, so that a few thousand rows are split, handed on in many
// blocks and make readers wait for their turn.
run::ChunkLimits TinyChunks() {
  run::ChunkLimits limits;
  limits.bytesPerChunk = 16 << 10;
  limits.blockBytes = 4 << 10;
  limits.keptBytes = 16 << 10;
  return limits;
}

struct Quiet : run::RunObserver {
  std::function<void(const std::u16string&, int)> onProgress;
  void Progress(const std::u16string& table, int32_t, int32_t, int32_t percent) override {
    if (onProgress) onProgress(table, percent);
  }
};

class ParallelRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing_support::PerTestDatabase("par");
    testing_support::RecreateDatabase(database_);
    dir_ = testing_support::NewTempFolder("tarvix-partest");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    testing_support::Exec("DROP DATABASE IF EXISTS `" + database_ + "`");
  }
  void Exec(const std::string& sql) { testing_support::Exec(sql, database_); }

  run::RunResult Run(unsigned threads, const std::string& folder, Quiet& observer,
                     const std::function<void(db::TMyConnection&)>& configure = {}, const std::string& user = "root",
                     const std::string& password = testing_support::kRootPassword) {
    auto connection = testing_support::MakeConnection(false, database_);
    connection->Username = user;
    connection->Password = password;
    if (configure) configure(*connection);
    connection->Open();
    dump::TMyDump dump;
    dump.SetSettings(dump::BackupDumpSettings());
    dump.SetConnection(connection.get());
    run::RunRequest request{*connection, dump, database_, folder, runfiles::SystemClock(), threads, TinyChunks()};
    request.compress = compress_;
    return run::RunBackup(request, observer);
  }

  bool compress_ = false;  // of the runs Run makes

  std::string database_, dir_;
};

TEST_F(ParallelRunTest, three_connections_write_the_scripts_of_one) {
  for (const char* sql : {
           "CREATE TABLE `grandeção` (id INT PRIMARY KEY, nome VARCHAR(80), quando TIMESTAMP NULL, f FLOAT, "
           "b BLOB) ENGINE=InnoDB",
           "INSERT INTO `grandeção` SELECT seq * 3, CONCAT('n\\'', seq, REPEAT('á', seq % 40)), "
           "FROM_UNIXTIME(1600000000 + seq * 977), seq / 7, IF(seq % 5 = 0, NULL, UNHEX(SHA2(seq, 256))) "
           "FROM seq_1_to_20000",
           "CREATE TABLE `nomes, estranhos` (id BIGINT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB",
           "INSERT INTO `nomes, estranhos` SELECT seq * seq, REPEAT('z', seq % 30) FROM seq_1_to_8000",
           "CREATE TABLE sem_chave (a INT, b TEXT)",
           "INSERT INTO sem_chave SELECT seq, REPEAT('y', seq % 20) FROM seq_1_to_3000",
           "CREATE TABLE coberta (id INT PRIMARY KEY, k INT, KEY (k)) ENGINE=InnoDB",
           "INSERT INTO coberta SELECT seq, 100000 - seq FROM seq_1_to_20000",
           "CREATE TABLE antiga (id INT PRIMARY KEY, v INT) ENGINE=MyISAM",
           "INSERT INTO antiga SELECT seq, seq FROM seq_1_to_5000",
           "CREATE TABLE vazia (id INT PRIMARY KEY) ENGINE=InnoDB",
           "CREATE VIEW visao AS SELECT a FROM sem_chave",
           // The split follows the catalogue's size estimate, which lags behind fresh rows.
           "ANALYZE TABLE `grandeção`, `nomes, estranhos`, coberta",
       })
    Exec(sql);

  // Which tables are split: an integer key read in its order, and only then. The largest has an
  // accented name, whose script's path must reach the system as such when its ranges are joined.
  auto c = testing_support::MakeConnection(false, database_);
  c->Open();
  EXPECT_GT(run::PlanKeyRanges(*c, u"grandeção", dump::BackupDumpSettings(), TinyChunks()).size(), 20u);
  EXPECT_GT(run::PlanKeyRanges(*c, u"nomes, estranhos", dump::BackupDumpSettings(), TinyChunks()).size(), 2u);
  for (const char16_t* whole : {u"sem_chave", u"coberta", u"antiga", u"vazia", u"visao"})
    EXPECT_TRUE(run::PlanKeyRanges(*c, whole, dump::BackupDumpSettings(), TinyChunks()).empty())
        << std::u16string_view(whole).size();
  dump::TDumpSettings batches = dump::BackupDumpSettings();
  batches.CommitBatchSize = 100;
  EXPECT_TRUE(run::PlanKeyRanges(*c, u"grandeção", batches, TinyChunks()).empty()) << "a batch may span a range's end";

  // The same bytes in the connection's character set and in UTF-16 (whose mark opens the script once).
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "utf8mb4");
    const auto configure = [unicode](db::TMyConnection& connection) { connection.Options.UseUnicode = unicode; };
    Quiet observer;
    const std::string suffix = unicode ? "u" : "a";
    const run::RunResult one = Run(1, dir_ + "/one" + suffix, observer, configure);
    const run::RunResult three = Run(3, dir_ + "/three" + suffix, observer, configure);
    ASSERT_TRUE(one.Complete()) << FailuresOf(one);
    ASSERT_TRUE(three.Complete()) << FailuresOf(three);
    EXPECT_EQ(three.readers, 3u) << three.readersNote;
    EXPECT_EQ(three.Rows(), one.Rows());
    auto expected = ScriptsIn(one.folder), actual = ScriptsIn(three.folder);
    // The manifests differ in their times only: each table's digest, hash and rows must agree.
    const runfiles::Manifest m1 = runfiles::ReadManifest(one.folder), m3 = runfiles::ReadManifest(three.folder);
    ASSERT_EQ(m1.tables.size(), m3.tables.size());
    for (const runfiles::ManifestTable& t : m1.tables) {
      const runfiles::ManifestTable* other = m3.Find(t.name);
      ASSERT_NE(other, nullptr) << t.name;
      EXPECT_EQ(other->sha256, t.sha256) << t.name;
      EXPECT_EQ(other->rowDigest, t.rowDigest) << t.name;
      EXPECT_EQ(other->rows, t.rows) << t.name;
    }
    expected.erase("manifesto.json");
    actual.erase("manifesto.json");
    // Seven scripts, and the definitions, each table's read by whichever connection read its rows.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const auto& file) { return file.first.find('/') == std::string::npos; }),
              7);
    EXPECT_NE(expected.at("estrutura/tabelas.sql").find("CREATE TABLE `grandeção`"), std::string::npos);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(actual.at(name) == bytes) << name << " differs";

    // Compressed, the ranges' blocks go through the compressor in the same order.
    if (unicode) continue;
    compress_ = true;
    const run::RunResult packed = Run(3, dir_ + "/packed", observer, configure);
    compress_ = false;
    ASSERT_TRUE(packed.Complete()) << packed.failure.message;
    for (const auto& [name, bytes] : expected) {
      if (name.find('/') != std::string::npos) continue;  // the structure is never compressed
      EXPECT_TRUE(Decompressed(packed.folder + name + ".zst") == bytes) << name << " differs";
    }
    for (const runfiles::ManifestTable& t : runfiles::ReadManifest(packed.folder).tables)
      EXPECT_EQ(t.sha256, runfiles::Sha256OfFile(packed.folder + t.file)) << t.file;
  }
}

// Transfers between rows of two tables go on while the run reads them: every script must hold
// the rows as of one moment, so the balances add up to what they always add up to.
TEST_F(ParallelRunTest, every_table_is_read_as_of_one_moment) {
  for (const char* t : {"conta_a", "conta_b"}) {
    Exec(std::string("CREATE TABLE ") + t + " (id INT PRIMARY KEY, saldo BIGINT, folga CHAR(200)) ENGINE=InnoDB");
    Exec(std::string("INSERT INTO ") + t + " SELECT seq, 1000, 'x' FROM seq_1_to_3000");
    Exec(std::string("ANALYZE TABLE ") + t);
  }
  std::atomic<bool> done{false};
  std::thread transfers([&] {
    auto w = testing_support::MakeConnection(false, database_);
    w->Open();
    for (int i = 0; !done; ++i) {
      const std::string from = std::to_string(1 + (i * 7919) % 3000), to = std::to_string(1 + (i * 104729) % 3000);
      w->ExecSQL("START TRANSACTION");
      w->ExecSQL("UPDATE conta_a SET saldo = saldo - 10 WHERE id = " + from);
      w->ExecSQL("UPDATE conta_b SET saldo = saldo + 10 WHERE id = " + to);
      w->ExecSQL("COMMIT");
    }
  });
  Quiet observer;
  const run::RunResult r = Run(2, dir_, observer);
  done = true;
  transfers.join();
  ASSERT_TRUE(r.Complete()) << r.failure.message;
  EXPECT_EQ(r.readers, 2u) << r.readersNote;
  int64_t total = 0;
  for (const auto& [name, script] : ScriptsIn(r.folder)) {
    for (size_t at = script.find(" VALUES ("); at != std::string::npos; at = script.find(" VALUES (", at + 1)) {
      const size_t comma = script.find(',', at);
      total += std::stoll(script.substr(comma + 1));
    }
  }
  EXPECT_EQ(total, 2 * 3000 * 1000);
}

// Without the RELOAD privilege no lock can start the transactions at one moment: one
// connection reads, and the result says why.
TEST_F(ParallelRunTest, without_the_privilege_one_connection_reads) {
  Exec("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
  Exec("INSERT INTO t SELECT seq FROM seq_1_to_100");
  const std::string user = database_.substr(0, 20) + "_u";
  testing_support::Exec("DROP USER IF EXISTS '" + user + "'@'%'");
  testing_support::Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'");
  testing_support::Exec("GRANT SELECT ON `" + database_ + "`.* TO '" + user + "'@'%'");
  Quiet observer;
  const run::RunResult r = Run(3, dir_, observer, {}, user, "pw");
  testing_support::Exec("DROP USER '" + user + "'@'%'");
  EXPECT_TRUE(r.Complete()) << r.failure.message;
  EXPECT_EQ(r.readers, 1u);
  EXPECT_NE(r.readersNote.find("RELOAD privilege"), std::string::npos) << r.readersNote;
  EXPECT_NE(r.readersNote.find("one connection"), std::string::npos) << r.readersNote;
}

// A reader's connection killed while it reads a range: that table is kept as .incompleto, the
// other connection writes the rest.
TEST_F(ParallelRunTest, a_killed_connection_ends_only_its_table) {
  Exec("CREATE TABLE grande (id INT PRIMARY KEY, v CHAR(200)) ENGINE=InnoDB");
  // Large enough that its reading takes a while.
  Exec("INSERT INTO grande SELECT seq, 'v' FROM seq_1_to_300000");
  Exec("ANALYZE TABLE grande");
  Exec("CREATE TABLE depois (id INT PRIMARY KEY) ENGINE=InnoDB");
  Exec("INSERT INTO depois SELECT seq FROM seq_1_to_10");
  // A connection of its own watches the server's process list, from the start, for a reader's
  // SELECT of grande, and kills that connection. It logs in before the run starts, so that a slow
  // login (under wine, on a busy machine) cannot let the run end before the watching begins.
  auto killer = testing_support::MakeConnection(false);
  killer->Open();
  std::atomic<bool> killed{false}, finished{false};
  std::string killerError;
  std::thread killerThread([&] {
    try {
      while (!finished && !killed) {
        db::TMyQuery q(killer.get());
        q.SetSQL("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + database_ +
                 "' AND INFO LIKE 'SELECT % FROM grande%' AND INFO NOT LIKE '%COUNT(*)%' LIMIT 1");
        q.Open();
        if (q.Eof()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // leaves the cores to the run
          continue;
        }
        killer->ExecSQL("KILL " + q.Fields(0).AsString());
        killed = true;
      }
    } catch (const std::exception& e) {
      killerError = e.what();
    }
  });
  Quiet observer;
  const run::RunResult r = Run(2, dir_, observer);
  finished = true;
  killerThread.join();
  ASSERT_TRUE(killed) << killerError;
  EXPECT_FALSE(r.Complete());
  ASSERT_EQ(r.tables.size(), 2u);
  const run::TableOutcome& depois = r.tables[0].table == u"depois" ? r.tables[0] : r.tables[1];
  const run::TableOutcome& grande = r.tables[0].table == u"grande" ? r.tables[0] : r.tables[1];
  EXPECT_TRUE(depois.ok) << depois.failure.message;
  EXPECT_FALSE(grande.ok);
  EXPECT_EQ(grande.path, r.folder + "grande.sql.incompleto");
  EXPECT_TRUE(fs::exists(grande.path));
  EXPECT_FALSE(fs::exists(r.folder + "grande.sql.tmp"));
}

TEST(KeyRanges, boundaries_cut_the_span_into_rising_ranges) {
  EXPECT_EQ(run::RangeBoundaries(1, 100, 4), (std::vector<int64_t>{25, 50, 75}));
  EXPECT_EQ(run::RangeBoundaries(0, 2, 8), (std::vector<int64_t>{1}));
  EXPECT_TRUE(run::RangeBoundaries(5, 5, 4).empty());
  EXPECT_EQ(run::RangeBoundaries(INT64_MIN, INT64_MAX, 2), (std::vector<int64_t>{-1}));
}

}  // namespace
