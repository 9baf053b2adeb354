// The run's file handling through files on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "access/MyQuery.h"
#include "dump/MyDump.h"
#include "dump/Zstd.h"
#include "platform/AppPaths.h"
#include "platform/TextEncoding.h"
#include "run/BackupRun.h"
#include "run/FolderLock.h"
#include "run/RunLog.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns names only, sorted, so a listing compares the same in whatever order the directory
// yields them.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own database of three tables: cidades with one row, a/b whose slash cannot
// stand in a file name, and grande with 200000 rows of 200 characters. grande is large enough to
// report progress many times and be stopped or cut midway. dump_ reads through connection_.
class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing_support::PerTestDatabase("run");
    testing_support::RecreateDatabase(database_);
    for (const char* sql :
         {"CREATE TABLE cidades (Codigo INT, Nome VARCHAR(40))", "INSERT INTO cidades VALUES (1,'Lages')",
          "CREATE TABLE `a/b` (x INT)", "INSERT INTO `a/b` VALUES (7)", "CREATE TABLE grande (id INT, v VARCHAR(200))",
          "INSERT INTO grande SELECT seq, REPEAT('x', 200) FROM seq_1_to_200000"})
      testing_support::Exec(sql, database_);
    dir_ = testing_support::NewTempFolder("tarvix-runtest");
    connection_ = testing_support::MakeConnection(false, database_);
    connection_->Open();
    dump_.SetSettings(dump::BackupDumpSettings());
    dump_.SetConnection(connection_.get());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    testing_support::Exec("DROP DATABASE IF EXISTS `" + database_ + "`");
  }

  std::string database_, dir_;
  std::unique_ptr<db::TMyConnection> connection_;
  dump::TMyDump dump_;
  const runfiles::Clock clock_ = [] { return std::time_t{1703980799}; };  // 2023-12-30 23:59:59 UTC
};

// Records what the run reports; stops the run when `stopAt` percent of `stopTable` is reached.
struct Recorder : run::RunObserver {
  // Each notification as a short string, in the order the run sent it.
  std::vector<std::string> events;
  // current is set by TableStarted. An empty stopTable can match only a table with an empty name.
  std::u16string current, stopTable;
  int stopAt = -1;
  bool stop = false;
  std::function<void(int)> onPercent;
  std::function<void()> onListed;

  // Called once the run folder exists and before any table, so tests can place things in it ahead
  // of the run's own files.
  std::function<void(const std::string&)> onFolder;
  void RunFolderCreated(const std::string& folder) override {
    events.push_back("folder");
    if (onFolder) onFolder(folder);
  }
  void TablesListed(const std::vector<std::u16string>& t) override {
    events.push_back("listed " + std::to_string(t.size()));
    if (onListed) onListed();
  }
  void RunStarting(size_t n) override { events.push_back("starting " + std::to_string(n)); }
  void TableStarted(size_t, size_t, const std::u16string& t) override {
    current = t;
    events.push_back("table");
  }
  // The only place a stop is decided. Once the current table is stopTable and its percent reaches
  // stopAt, StopRequested answers true from then on.
  void Progress(const std::u16string&, int32_t, int32_t, int32_t percent) override {
    if (onPercent) onPercent(percent);
    if (current == stopTable && percent >= stopAt) stop = true;
  }
  void TableFinished(size_t, const run::TableOutcome&) override { events.push_back("finished"); }
  void RunFinished(const run::RunResult&) override { events.push_back("end"); }
  bool StopRequested() override { return stop; }
};

// Throws when the table has no outcome, so a missing table fails the test instead of reading past
// the list.
const run::TableOutcome& OutcomeOf(const run::RunResult& r, const std::u16string& table) {
  for (const run::TableOutcome& t : r.tables)
    if (t.table == table) return t;
  throw std::runtime_error("no outcome");
}

TEST_F(BackupRunTest, every_table_gets_its_script_in_a_new_run_folder) {
  // Set to UTC so the fixed clock's folder name comes out as 20231230235959 whatever the machine's
  // zone.
  testing_support::UseTimeZone("UTC");
  auto catalogue = testing_support::MakeConnection(true, database_);
  catalogue->Open();
  Recorder recorder;
  const run::RunResult r = run::RunBackup({*catalogue, dump_, database_, dir_ + "/destino", clock_}, recorder);
  const char d = platform::PathDelimiter();
  EXPECT_EQ(r.folder, dir_ + "/destino" + d + "20231230235959" + d);
  ASSERT_TRUE(r.Complete()) << r.failure.message;
  // The expected order is one folder, one listing of three, then a table/finished pair for each
  // table, and the end.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"folder", "listed 3", "starting 3", "table", "finished", "table",
                                                       "finished", "table", "finished", "end"}));
  const run::TableOutcome& plain = OutcomeOf(r, u"cidades");
  EXPECT_FALSE(plain.escapedName);
  EXPECT_EQ(plain.path, r.folder + "cidades.sql");
  EXPECT_EQ(plain.rows, 1);
  EXPECT_EQ(plain.bytes, fs::file_size(plain.path));
  const run::TableOutcome& escaped = OutcomeOf(r, u"a/b");
  EXPECT_TRUE(escaped.escapedName);
  EXPECT_EQ(escaped.path, r.folder + "a@002fb.sql");
  EXPECT_NE(ReadFile(escaped.path).find("INSERT INTO `a/b`(x) VALUES (7);"), std::string::npos);
  EXPECT_EQ(OutcomeOf(r, u"grande").rows, 200000);
  // The three tables hold 1 + 1 + 200000 = 200002 rows.
  EXPECT_EQ(r.Rows(), 200002);
  // Nothing temporary stays.
  EXPECT_EQ(FilesIn(r.folder),
            (std::vector<std::string>{"a@002fb.sql", "cidades.sql", "estrutura", "grande.sql", "manifesto.json"}));
  // The manifest, written last, describes every script as it is on disk.
  const runfiles::Manifest m = runfiles::ReadManifest(r.folder);
  EXPECT_EQ(m.status, runfiles::RunStatus::Complete);
  EXPECT_EQ(m.database, database_);
  EXPECT_EQ(m.encryption.rfind("TLS", 0), 0u) << "the test server offers TLS: " << m.encryption;
  ASSERT_EQ(m.tables.size(), 3u);
  for (const runfiles::ManifestTable& t : m.tables) {
    EXPECT_TRUE(t.Ok()) << t.name;
    EXPECT_EQ(t.sha256, runfiles::Sha256OfFile(r.folder + t.file)) << t.name;
    EXPECT_EQ(t.bytes, fs::file_size(r.folder + t.file)) << t.name;
  }
  ASSERT_NE(m.Find("grande"), nullptr);
  EXPECT_EQ(m.Find("grande")->rows, 200000u);
  EXPECT_EQ(m.Find("a/b")->file, "a@002fb.sql");
  EXPECT_NE(m.Find("grande")->rowDigest, m.Find("cidades")->rowDigest);
  // The run leaves connection_ with no use counted and takes its hooks off dump_ again, so the
  // same dump_ can serve the second run below.
  EXPECT_EQ(connection_->UseCount(), 0);
  EXPECT_FALSE(dump_.OnBackupProgress || dump_.StopCheck || dump_.KnownViews()) << "the run's hooks are removed again";

  const std::string log = ReadFile(dir_ + "/destino/tarvix-backup.log");
  // The run log beside the run folders is written in Portuguese: a start line with database and
  // folder, and an end line with outcome, tables and rows.
  EXPECT_NE(log.find(" início: banco " + database_ + ", pasta " + r.folder + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" fim: completo, 3 tabelas, 200002 linhas, "), std::string::npos) << log;

  // A second run in the same second gets a folder of its own, a second later.
  const run::RunResult again = run::RunBackup({*catalogue, dump_, database_, dir_ + "/destino", clock_}, recorder);
  // The folder for 20231230235959 already exists, so the run moves one second on: 23:59:59 plus
  // one second gives 20231231000000, across the day.
  EXPECT_EQ(again.folder, dir_ + "/destino" + d + "20231231000000" + d);
  EXPECT_TRUE(again.Complete()) << again.failure.message;
}

// A run says it is in progress from its start, so that a killed one is known; and what it writes
// is its owner's alone whatever the umask: the scripts hold the shop's customers.
TEST_F(BackupRunTest, a_run_in_progress_says_so_and_its_files_are_its_owners_alone) {
  auto catalogue = testing_support::MakeConnection(false, database_);
  catalogue->Open();
  Recorder recorder;
  std::string folder;
  std::optional<runfiles::RunStatus> midway;
  recorder.onFolder = [&](const std::string& f) { folder = f; };
  // The manifest is read once, at the first progress report while a table is being written, and
  // must already say InProgress.
  recorder.onPercent = [&](int) {
    if (!midway) midway = runfiles::ReadManifest(folder).status;
  };
#ifndef _WIN32
  // A umask of 022 lets group and others read new files, so owner-only modes afterwards come from
  // the run itself; the previous umask is restored right after.
  const mode_t previous = umask(022);
#endif
  const run::RunResult r = run::RunBackup({*catalogue, dump_, database_, dir_, clock_}, recorder);
#ifndef _WIN32
  umask(previous);
#endif
  ASSERT_TRUE(r.Complete()) << r.failure.message;
  EXPECT_EQ(midway, runfiles::RunStatus::InProgress);
  EXPECT_EQ(runfiles::ReadManifest(r.folder).status, runfiles::RunStatus::Complete);
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the files take the chosen folder's access list";
#else
  // Folders must end as rwx for the owner only and files as rw for the owner only, including the
  // log and the lock beside the run folder. tabelas.sql is asserted first so the walk surely
  // covers the structure folder.
  EXPECT_EQ(fs::status(r.folder).permissions() & fs::perms::all, fs::perms::owner_all);
  std::vector<fs::path> files = {fs::path(dir_) / "tarvix-backup.log", fs::path(dir_) / ".tarvix-backup.lock"};
  for (const auto& e : fs::recursive_directory_iterator(r.folder)) files.push_back(e.path());
  ASSERT_TRUE(fs::exists(fs::path(r.folder) / "estrutura" / "tabelas.sql"));
  for (const fs::path& f : files)
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::is_directory(f) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
        << f;
#endif
}

TEST(RunLog, a_link_in_its_place_is_refused_and_a_full_log_moves_aside) {
  const std::string dir = testing_support::NewTempFolder("tarvix-runlog");
  const std::string outside = dir + "/outside.txt";
  std::ofstream(outside) << "not a log";
  std::error_code linkError;
  fs::create_symlink(outside, dir + "/tarvix-backup.log", linkError);
  // When the system refuses the symbolic link, this half is skipped. With the link in place, the
  // log reports the link as its failure and leaves the linked file unchanged.
  if (!linkError) {
    run::RunLog log(dir, [] { return std::time_t{0}; });
    log.Line("x");
    EXPECT_NE(log.Failure().find("symbolic link"), std::string::npos) << log.Failure();
    EXPECT_EQ(ReadFile(outside), "not a log");
    fs::remove(dir + "/tarvix-backup.log");
  }
  // A log of exactly kRunLogRotateBytes counts as full, and writing one line moves it aside. The
  // full log becomes .1, .1 becomes .2 and .2 becomes .3. These expectations take kRunLogKept as
  // 3: the old .3 is dropped and no .4 appears.
  std::ofstream(dir + "/tarvix-backup.log") << std::string(run::kRunLogRotateBytes, 'a');
  for (int i = 1; i <= run::kRunLogKept; ++i) std::ofstream(dir + "/tarvix-backup.log." + std::to_string(i)) << i;
  run::RunLog(dir, [] { return std::time_t{0}; }).Line("nova");
  EXPECT_EQ(ReadFile(dir + "/tarvix-backup.log.1").size(), run::kRunLogRotateBytes);
  EXPECT_EQ(ReadFile(dir + "/tarvix-backup.log.2"), "1");
  EXPECT_EQ(ReadFile(dir + "/tarvix-backup.log.3"), "2");
  EXPECT_FALSE(fs::exists(dir + "/tarvix-backup.log.4"));
  EXPECT_NE(ReadFile(dir + "/tarvix-backup.log").find("nova"), std::string::npos);
  fs::remove_all(dir);
}

TEST_F(BackupRunTest, a_table_cut_off_mid_way_is_kept_as_incompleto) {
  db::TMyQuery id(connection_.get());
  id.SetSQL("SELECT CONNECTION_ID()");
  id.Open();
  // This is the id of connection_, the connection the dump reads through, so the KILL breaks the
  // reading itself rather than standing in for a stop.
  const std::string connectionId = id.Fields(0).AsString();
  id.Close();
  auto catalogue = testing_support::MakeConnection(false, database_);
  catalogue->Open();
  Recorder recorder;
  bool killed = false;
  recorder.onPercent = [&](int percent) {
    // killed makes the KILL go out once, however many progress reports come at 1%.
    if (recorder.current == u"grande" && percent == 1 && !killed) {
      killed = true;
      testing_support::Exec("KILL " + connectionId);
    }
  };
  const run::RunResult r = run::RunBackup({*catalogue, dump_, database_, dir_, clock_}, recorder);
  EXPECT_TRUE(killed);
  EXPECT_FALSE(r.Complete());
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.tables.back().table, u"grande") << "nothing more is sent on the broken connection";
  EXPECT_EQ(r.failure.kind, run::FailureKind::ConnectionBroken);
  EXPECT_NE(r.failure.message.find("The connection to the server failed while grande was read"), std::string::npos)
      << r.failure.message;
  const run::TableOutcome& cut = OutcomeOf(r, u"grande");
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(cut.stopped);
  EXPECT_TRUE(cut.failure.Failed());
  EXPECT_EQ(cut.path, r.folder + "grande.sql.incompleto");
  EXPECT_GT(cut.rows, 0);
  // What is there ends with a whole row line.
  const std::string log = ReadFile(dir_ + "/tarvix-backup.log");
  EXPECT_NE(log.find(" tabela grande: falhou: "), std::string::npos) << log;
  EXPECT_NE(log.find(" erro: A conexão com o servidor falhou durante a tabela grande"), std::string::npos) << log;
  EXPECT_NE(log.find(" fim: incompleto (1 tabela com falha), "), std::string::npos) << log;
  const std::string partial = ReadFile(cut.path);
  EXPECT_GT(partial.size(), 1000u);
  // The partial script ends with a whole row: the last five bytes close a quoted value and the
  // statement, then \r\n.
  EXPECT_EQ(partial.substr(partial.size() - 5), "');\r\n");
}

TEST_F(BackupRunTest, a_stop_keeps_the_current_table_as_incompleto_and_starts_no_other) {
  Recorder recorder;
  recorder.stopTable = u"grande";
  // Stops at 10% of grande. The current table is kept as .incompleto with fewer than 200000 rows,
  // and no table starts after it.
  recorder.stopAt = 10;
  const run::RunResult r = run::RunBackup({*connection_, dump_, database_, dir_, clock_}, recorder);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.Complete());
  ASSERT_FALSE(r.tables.empty());
  const run::TableOutcome& last = r.tables.back();
  EXPECT_EQ(last.table, u"grande") << "no table starts after the stop";
  EXPECT_TRUE(last.stopped);
  EXPECT_EQ(last.failure.kind, run::FailureKind::Stopped);
  EXPECT_EQ(last.path, r.folder + "grande.sql.incompleto");
  EXPECT_TRUE(fs::exists(last.path));
  EXPECT_LT(last.rows, 200000);
  EXPECT_EQ(recorder.events.back(), "end");
  EXPECT_EQ(connection_->UseCount(), 0);
  // The log counts only the tables whose scripts are whole.
  const std::string log = ReadFile(dir_ + "/tarvix-backup.log");
  // Only whole scripts count as copied. With grande the third of three tables, this reads 2 de 3
  // tabelas copiadas.
  const std::string copied =
      std::to_string(r.tables.size() - 1) + " de " + std::to_string(r.listed.size()) + " tabelas copiadas";
  EXPECT_NE(log.find("fim: interrompido pelo operador (1 tabela com falha), " + copied), std::string::npos) << log;
}

// Compressed scripts take the same ways as plain ones: a temporary name, then .sql.zst or
// .sql.zst.incompleto, and the manifest names and hashes them as stored.
TEST_F(BackupRunTest, compressed_scripts_are_named_and_described_as_stored) {
  Recorder recorder;
  recorder.stopTable = u"grande";
  recorder.stopAt = 10;
  run::RunRequest request{*connection_, dump_, database_, dir_, clock_};
  // compress gives every script .sql.zst. The manifest still names grande by its finished name,
  // grande.sql.zst, while on disk it is .incompleto, so only a/b and cidades are hashed.
  request.compress = true;
  const run::RunResult r = run::RunBackup(request, recorder);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(OutcomeOf(r, u"cidades").path, r.folder + "cidades.sql.zst");
  EXPECT_EQ(r.tables.back().path, r.folder + "grande.sql.zst.incompleto");
  EXPECT_EQ(FilesIn(r.folder), (std::vector<std::string>{"a@002fb.sql.zst", "cidades.sql.zst", "estrutura",
                                                         "grande.sql.zst.incompleto", "manifesto.json"}));
  const runfiles::Manifest m = runfiles::ReadManifest(r.folder);
  ASSERT_NE(m.Find("a/b"), nullptr);
  EXPECT_EQ(m.Find("a/b")->file, "a@002fb.sql.zst");
  EXPECT_EQ(m.Find("grande")->file, "grande.sql.zst");
  for (const char* name : {"a/b", "cidades"}) {
    const runfiles::ManifestTable& t = *m.Find(name);
    EXPECT_EQ(t.sha256, runfiles::Sha256OfFile(r.folder + t.file)) << name;
    EXPECT_EQ(t.bytes, fs::file_size(r.folder + t.file)) << name;
  }
}

// Outside a snapshot each statement sees the table anew, so rows added between the count and
// the read show as a difference: a fault for a transactional table, a warning for another.
TEST_F(BackupRunTest, rows_that_differ_from_the_count) {
  // For each engine a fourth row goes in between the count and the read. InnoDB raises EDAError
  // with the exact message, while MyISAM only warns with a line starting with it; RowsWritten is 4
  // either way.
  for (const char* engine : {"InnoDB", "MyISAM"}) {
    const std::string table = std::string("t_") + engine;
    testing_support::Exec("CREATE TABLE " + table + " (id INT) ENGINE=" + engine, database_);
    testing_support::Exec("INSERT INTO " + table + " VALUES (1),(2),(3)", database_);
    // zeros is new for each engine, so the insert comes at the second 0% report of that engine's
    // table.
    int zeros = 0;
    dump_.OnBackupProgress = [&](dump::TDADump*, const std::u16string&, int32_t, int32_t, int32_t percent) {
      // The second 0 comes after the count, before the rows are selected.
      if (percent == 0 && ++zeros == 2) testing_support::Exec("INSERT INTO " + table + " VALUES (4)", database_);
    };
    // Only this table is dumped, so every progress report here is its own.
    dump_.SetTableNames(platform::Utf8ToUtf16(table));
    const std::string path = dir_ + "/" + table + ".sql";
    const std::string expected = "Table " + table + ": 3 rows expected (COUNT(*)), 4 rows read";
    if (std::string(engine) == "InnoDB") {
      try {
        dump_.BackupToFile(path);
        ADD_FAILURE() << "no error";
      } catch (const dump::EDAError& e) {
        EXPECT_EQ(e.what(), expected);
      }
    } else {
      dump_.BackupToFile(path);
      ASSERT_EQ(dump_.Warnings.size(), 1u);
      EXPECT_EQ(dump_.Warnings[0].rfind(expected, 0), 0u) << dump_.Warnings[0];
    }
    EXPECT_EQ(dump_.RowsWritten(), 4);
  }
}

// The database is checked before anything is created: the server's message comes back and no
// destination folder exists.
TEST_F(BackupRunTest, an_unknown_database_is_refused_before_any_folder) {
  Recorder recorder;
  try {
    run::RunBackup({*connection_, dump_, "nao_existe_xyz", dir_ + "/destino", clock_}, recorder);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown database 'nao_existe_xyz'");
  }
  EXPECT_FALSE(fs::exists(dir_ + "/destino"));
}

TEST_F(BackupRunTest, a_folder_held_by_another_run_is_refused_and_logged) {
  // The test holds the lock on dir_ itself. With lockWaitSeconds at 1, the run waits one second
  // and then refuses with no notification, no run folder and a line in the log.
  const run::FolderLock other(dir_, 0);
  Recorder recorder;
  run::RunRequest request{*connection_, dump_, database_, dir_, clock_};
  request.lockWaitSeconds = 1;
  try {
    run::RunBackup(request, recorder);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("another backup is writing into " + dir_), std::string::npos) << e.what();
  }
  EXPECT_TRUE(recorder.events.empty());
  // NewRunFolderName with the same fixed clock gives the name the run would have used.
  EXPECT_FALSE(fs::exists(runfiles::NewRunFolderName(dir_, clock_)));
  EXPECT_NE(ReadFile(dir_ + "/tarvix-backup.log").find(" backup não realizado: "), std::string::npos);
}

TEST_F(BackupRunTest, a_folder_that_cannot_be_created_is_an_error) {
  // A plain file stands where a folder is needed, so creating dir_/file/sub fails with ENOTDIR.
  // FailureOf then gives the kind, the path asked for and the system's text for that error.
  std::ofstream(dir_ + "/file") << "x";
  Recorder recorder;
  try {
    run::RunBackup({*connection_, dump_, database_, dir_ + "/file/sub", clock_}, recorder);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const run::Failure f = run::FailureOf(e);
    EXPECT_EQ(f.kind, run::FailureKind::CreateFolder);
    EXPECT_EQ(f.path, dir_ + "/file/sub");
    EXPECT_EQ(f.cause, std::strerror(ENOTDIR));
  }
  EXPECT_TRUE(recorder.events.empty());
}

// Each table's failure says what happened to which file, or what the server said, beside the
// English message of the command line.
TEST_F(BackupRunTest, a_failure_carries_its_kind_and_details) {
  // The fixed clock lets the run folder's name be known before the run.
  const std::string folder = runfiles::NewRunFolderName(dir_, clock_);
  Recorder recorder;
  const std::string fullDevice = testing_support::FullDevice();  // none on Windows
  recorder.onFolder = [&](const std::string& created) {
    // A folder at cidades.sql.tmp keeps that temporary file from being created.
    fs::create_directories(created + "cidades.sql.tmp");                                  // cannot be created as a file
    // grande.sql.tmp points at a device that is always full, so every write fails with ENOSPC.
    // With no such device the WriteFile case is skipped.
    if (!fullDevice.empty()) fs::create_symlink(fullDevice, created + "grande.sql.tmp");  // every write fails
  };
  // a/b is dropped after the listing, so reading it fails on the server.
  recorder.onListed = [&] { testing_support::Exec("DROP TABLE `a/b`", database_); };
  const run::RunResult r = run::RunBackup({*connection_, dump_, database_, dir_, clock_}, recorder);

  const struct {
    std::u16string table;
    run::FailureKind kind;
    std::string path, cause;
    unsigned code;
  } cases[] = {
      {u"cidades", run::FailureKind::CreateFile, folder + "cidades.sql", testing_support::FolderAsFileText(), 0},
      {u"grande", run::FailureKind::WriteFile, folder + "grande.sql", std::strerror(ENOSPC), 0},
      {u"a/b", run::FailureKind::Server, "", "", 1146},
  };
  for (const auto& c : cases) {
    if (c.kind == run::FailureKind::WriteFile && fullDevice.empty()) continue;
    const run::Failure& f = OutcomeOf(r, c.table).failure;
    SCOPED_TRACE(f.message);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(f.code, c.code);
    if (c.kind == run::FailureKind::Server)
      EXPECT_NE(f.cause.find("doesn't exist"), std::string::npos);
    else
      EXPECT_EQ(f.cause, c.cause);
    EXPECT_FALSE(f.message.empty());
  }
}

}  // namespace
