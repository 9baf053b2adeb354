// Which run folders go when N complete runs are kept, and that nothing else is ever touched:
// runs of other databases, runs that ended after the new one, folders of a wrong clock, links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/AppPaths.h"
#include "run/Retention.h"
#include "runfiles/Manifest.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kJan2024 = 1704103200;  // 2024-01-01 10:00 UTC

// Builds an in-memory run at "/b/<name>/" on server "localhost:3306". A kind of 'C' gives
// Complete, 'I' gives Incomplete, and any other letter gives Killed.
run::RunFolderEntry Entry(const std::string& name, char kind, const std::string& database = "loja",
                          std::time_t order = 0) {
  run::RunFolderEntry e;
  e.name = name;
  e.path = "/b/" + name + "/";
  e.state = kind == 'C' ? run::RunState::Complete : kind == 'I' ? run::RunState::Incomplete : run::RunState::Killed;
  e.database = database;
  e.server = "localhost:3306";
  // An order of 0 means the order comes from the name. The optional from RunFolderTime is
  // dereferenced unchecked, so a caller passing 0 must give a valid 14-digit stamp.
  e.order = order ? order : *run::RunFolderTime(name);
  return e;
}

// One letter per run, oldest first: C complete, I incomplete, K killed; the last is the new run.
std::string Doomed(const std::string& pattern, int keep) {
  std::vector<run::RunFolderEntry> runs;
  // Each name is "2024010100000" plus the index, so run i is stamped i seconds after midnight.
  // Patterns here stay under ten letters so every name keeps 14 digits.
  for (size_t i = 0; i < pattern.size(); ++i) runs.push_back(Entry("2024010100000" + std::to_string(i), pattern[i]));
  std::string marks(pattern.size(), '.');
  // The last run is passed as the new one. Each doomed path is mapped back to its index and
  // marked, so "xx.." means the two oldest runs go.
  for (const std::string& path : run::PlanRetention(runs, runs.back(), keep, kJan2024).doomed)
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i].path == path) marks[i] = 'x';
  return marks;
}

// "CICIC" with keep 2 keeps the complete runs at 4 and 2 and the incomplete run at 3 between them,
// dropping 0 and 1. "CKKC" with keep 1 drops the killed runs as well as the old complete one.
// "CKCC" with keep 3 has only three complete runs, so none go.
TEST(Retention, keeps_the_newest_complete_runs_and_what_is_newer_than_them) {
  struct Case {
    const char* runs;
    int keep;
    const char* doomed;
  } cases[] = {
      {"CCCC", 2, "xx.."}, {"CCCC", 0, "...."}, {"CC", 5, ".."},     {"CICIC", 2, "xx..."}, {"ICCC", 2, "xx.."},
      {"CCIC", 1, "xxx."}, {"KCCC", 2, "xx.."}, {"CKCC", 3, "...."}, {"CKKC", 1, "xxx."},
  };
  // The pattern and keep are streamed so that a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(Doomed(c.runs, c.keep), c.doomed) << c.runs << " keep " << c.keep;
}

TEST(Retention, a_clock_set_back_deletes_neither_the_new_run_nor_those_after_it) {
  // The PC's clock fell back to 2020: its new run is named (and ended) then.
  const std::vector<run::RunFolderEntry> runs = {Entry("20240101080000", 'C'), Entry("20240101090000", 'C'),
                                                 Entry("20240101100000", 'C'), Entry("20200101080000", 'C')};
  // By name, the three 2024 runs come after the 2020 new run, so none of them is older than it.
  // Even with keep 2, nothing is doomed.
  EXPECT_TRUE(run::PlanRetention(runs, runs.back(), 2, kJan2024).doomed.empty());
  // Names say nothing: what ended after the new run by its manifest stays, what ended before goes.
  const std::vector<run::RunFolderEntry> renamed = {Entry("20240101080000", 'C', "loja", kJan2024 - 300),
                                                    Entry("20240101090000", 'C', "loja", kJan2024 + 300),
                                                    Entry("20240101100000", 'C', "loja", kJan2024)};
  // With keep 1 the new run, at order kJan2024, is the one complete run kept. The run at +300 s
  // stays because it ended later, and only the one at -300 s goes, though its name sorts before
  // the new run's.
  EXPECT_EQ(run::PlanRetention(renamed, renamed.back(), 1, kJan2024).doomed,
            std::vector<std::string>{"/b/20240101080000/"});
}

TEST(Retention, a_folder_dated_ahead_of_the_clock_is_kept_and_reported) {
  const std::vector<run::RunFolderEntry> runs = {Entry("20240101080000", 'C'), Entry("20990101080000", 'C'),
                                                 Entry("20240101090000", 'C')};
  // The 2099 folder lies after the now given, kJan2024, so it is listed in wrongClock. It is
  // neither counted nor deleted, and keep 1 still drops the 08:00 run.
  const run::RetentionPlan plan = run::PlanRetention(runs, runs.back(), 1, kJan2024);
  EXPECT_EQ(plan.wrongClock, std::vector<std::string>{"/b/20990101080000/"});
  EXPECT_EQ(plan.doomed, std::vector<std::string>{"/b/20240101080000/"}) << "the future run counts for nothing";
}

// Only indices 1, 3 and 4 are "loja" runs. With keep 2, runs 4 and 3 are kept and run 1 goes,
// while the "outra" runs at 0 and 2 are never touched.
TEST(Retention, runs_of_another_database_or_server_are_not_ours_to_count_or_delete) {
  std::vector<run::RunFolderEntry> runs = {Entry("20240101080000", 'C', "outra"), Entry("20240101090000", 'C'),
                                           Entry("20240101100000", 'C', "outra"), Entry("20240101110000", 'C'),
                                           Entry("20240101120000", 'C')};
  runs[3].server = "";  // an older manifest names no server: counted when the database matches
  runs[4].server = run::ServerIdentity("127.0.0.1", 0);
  EXPECT_EQ(runs[4].server, run::ServerIdentity("", 3306));
  EXPECT_EQ(run::PlanRetention(runs, runs.back(), 2, kJan2024).doomed, std::vector<std::string>{"/b/20240101090000/"});
  runs[1].server = run::ServerIdentity("filial", 3306);
  // Once run 1 names another server it is no longer counted as ours. The two kept runs are then
  // the only runs of ours, so nothing is doomed.
  EXPECT_TRUE(run::PlanRetention(runs, runs.back(), 2, kJan2024).doomed.empty()) << "another server's run";
}

// Works on a real temporary folder with manifests on disk, so the folder scan and the deletion are
// exercised, not just the plan.
class RetentionFolder : public ::testing::Test {
 protected:
  void SetUp() override { base_ = testing_support::NewTempFolder("tarvix-retention") + "/"; }
  // base_ ends with a delimiter, so parent_path() yields the temporary folder itself, and that
  // folder is removed whole.
  void TearDown() override { fs::remove_all(fs::path(base_).parent_path()); }
  // Always writes one file into the folder, t.sql by default. Only when a status is given does it
  // add a manifest for database on localhost:3306, so a null status leaves a folder with no
  // manifest.
  void Make(const std::string& name, std::optional<runfiles::RunStatus> status, const std::string& database = "loja",
            const std::string& extraFile = "t.sql") {
    fs::create_directories(base_ + name);
    std::ofstream(base_ + name + "/" + extraFile) << "x";
    if (!status) return;
    runfiles::Manifest m;
    m.database = database;
    m.serverHost = "localhost";
    m.serverPort = 3306;
    m.status = *status;
    runfiles::WriteManifest(base_ + name, m);
  }
  std::string Log() const {
    std::ifstream log(base_ + "tarvix-backup.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }
  run::RetentionResult Apply(const std::string& newRun, int keep) {
    // The clock reads one day after kJan2024, so every 2024-01-01 name here lies before it and
    // none is reported as a wrong clock.
    return run::ApplyRetention(base_, base_ + newRun, keep, [] { return kJan2024 + 86400; });
  }
  std::string base_;
};

// With keep 2, the complete "loja" runs at 12:00 and 11:00 are kept, and every folder of ours
// older than them goes. A folder with no manifest counts as ours only when it holds t.sql; one
// with just fotos.jpg is left alone.
TEST_F(RetentionFolder, only_folders_this_program_wrote_are_deleted) {
  Make("20240101080000", runfiles::RunStatus::Complete);
  Make("20240101083000", std::nullopt);                     // killed before the manifest: ours
  Make("20240101084000", std::nullopt, "", "fotos.jpg");    // not ours
  Make("20240101090000", runfiles::RunStatus::InProgress);  // killed
  Make("20240101100000", runfiles::RunStatus::Incomplete);
  Make("20240101103000", runfiles::RunStatus::Complete, "outra");  // another database's only run
  Make("20240101110000", runfiles::RunStatus::Complete);
  Make("20240101120000", runfiles::RunStatus::Complete);
  Make("fotos", runfiles::RunStatus::Complete);  // not a run folder's name
  std::ofstream(base_ + "20240101130000") << "a file";

  const run::RetentionResult r = Apply("20240101120000", 2);
  EXPECT_TRUE(r.failures.empty());
  for (const char* gone : {"20240101080000", "20240101083000", "20240101090000", "20240101100000"})
    EXPECT_FALSE(fs::exists(base_ + gone)) << gone;
  for (const char* left :
       {"20240101084000", "20240101103000", "20240101110000", "20240101120000", "fotos", "20240101130000"})
    EXPECT_TRUE(fs::exists(base_ + left)) << left;
  // The log sits in the base folder, and each deletion line names the folder with its trailing
  // delimiter.
  EXPECT_NE(Log().find("retenção: apagada a pasta " + base_ + "20240101080000" + platform::PathDelimiter()),
            std::string::npos)
      << Log();
}

TEST_F(RetentionFolder, links_are_never_followed) {
  // Outside the chosen folder: a copy of a run, and files that were never backups.
  const std::string outside = testing_support::NewTempFolder("tarvix-outside");
  runfiles::Manifest m;
  m.database = "loja";
  m.status = runfiles::RunStatus::Complete;
  runfiles::WriteManifest(outside, m);
  std::ofstream(outside + "/precioso.txt") << "x";
  std::error_code linkError;
  // The non-throwing overload is used so that a system without symbolic links skips the test
  // instead of failing it.
  fs::create_directory_symlink(outside, base_ + "20240101070000", linkError);
  if (linkError) {
    fs::remove_all(outside);
    GTEST_SKIP() << "no symbolic links here: " << linkError.message();
  }
  Make("20240101080000", runfiles::RunStatus::Complete);
  // The throwing overload is fine here, because the first link already succeeded. Deleting run
  // 080000 must remove this link, not what it points to.
  fs::create_directory_symlink(outside, base_ + "20240101080000/dentro");  // a link inside a run of ours
  Make("20240101090000", runfiles::RunStatus::Complete);

  Apply("20240101090000", 1);
  EXPECT_FALSE(fs::exists(base_ + "20240101080000"));
  // The link named like a run stays a link and is not treated as a run folder, even though its
  // target holds a complete manifest.
  EXPECT_TRUE(fs::is_symlink(base_ + "20240101070000"));
  EXPECT_TRUE(fs::exists(outside + "/precioso.txt"));
  EXPECT_TRUE(fs::exists(outside + "/manifesto.json"));
  fs::remove_all(outside);
}

// A run name must be exactly 14 digits: 13 digits are refused, and so is a trailing letter.
TEST(Retention, a_run_folder_name_is_its_local_time) {
  EXPECT_FALSE(run::RunFolderTime("2024010108000"));
  EXPECT_FALSE(run::RunFolderTime("2024010108000x"));
  EXPECT_TRUE(run::RunFolderTime("20240101080000"));
}

}  // namespace
