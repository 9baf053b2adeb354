// Which run folders go when N complete runs are kept, and that nothing else is ever touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/AppPaths.h"
#include "run/Retention.h"
#include "runfiles/Manifest.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

std::vector<run::RunFolderEntry> Runs(const std::string& pattern) {
  // One letter per run, oldest first: C complete, I incomplete.
  std::vector<run::RunFolderEntry> runs;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string name = "2024010100000" + std::to_string(i);
    runs.push_back({name, "/b/" + name + "/", pattern[i] == 'C'});
  }
  return runs;
}

std::string Doomed(const std::string& pattern, int keep) {
  std::string marks(pattern.size(), '.');
  const auto runs = Runs(pattern);
  for (const std::string& path : run::PlanRetention(runs, keep))
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i].path == path) marks[i] = 'x';
  return marks;
}

TEST(Retention, keeps_the_newest_complete_runs_and_what_is_newer_than_them) {
  struct Case {
    const char* runs;
    int keep;
    const char* doomed;
  } cases[] = {
      {"CCCC", 2, "xx.."}, {"CCCC", 0, "...."}, {"CC", 5, ".."},     {"CICIC", 2, "xx..."},
      {"CCII", 1, "x..."}, {"ICCI", 2, "x..."}, {"IIII", 1, "...."}, {"CIIC", 1, "xxx."},
  };
  for (const Case& c : cases) EXPECT_EQ(Doomed(c.runs, c.keep), c.doomed) << c.runs << " keep " << c.keep;
}

TEST(Retention, only_run_folders_with_our_manifest_are_deleted) {
  const std::string folder = testing_support::NewTempFolder("tarvix-retention");
  const std::string base = folder + "/";
  auto make = [&](const std::string& name, std::optional<runfiles::RunStatus> status) {
    fs::create_directories(base + name);
    std::ofstream(base + name + "/t.sql") << "x";
    if (status) {
      runfiles::Manifest m;
      m.status = *status;
      runfiles::WriteManifest(base + name, m);
    }
  };
  make("20240101080000", runfiles::RunStatus::Complete);
  make("20240101090000", std::nullopt);  // a crashed run: no manifest
  make("20240101100000", runfiles::RunStatus::Incomplete);
  make("20240101110000", runfiles::RunStatus::Complete);
  make("20240101120000", runfiles::RunStatus::Complete);
  make("fotos", runfiles::RunStatus::Complete);  // not a run folder's name
  std::ofstream(base + "20240101130000") << "a file";

  const run::RetentionResult r = run::ApplyRetention(base, 2, [] { return std::time_t{1704103200}; });
  EXPECT_TRUE(r.failures.empty());
  const std::string end(1, platform::PathDelimiter());
  EXPECT_EQ(r.deleted, (std::vector<std::string>{base + "20240101100000" + end, base + "20240101080000" + end}));
  for (const char* left : {"20240101090000", "20240101110000", "20240101120000", "fotos", "20240101130000"})
    EXPECT_TRUE(fs::exists(base + left)) << left;
  {
    std::ifstream log(base + "tarvix-backup.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("retenção: apagada a pasta " + base + "20240101080000" + end), std::string::npos) << text;
  }  // closed before the folder goes: Windows keeps an open file
  fs::remove_all(folder);
}

TEST(Retention, a_run_folder_name_is_its_local_time) {
  EXPECT_FALSE(run::RunFolderTime("2024010108000"));
  EXPECT_FALSE(run::RunFolderTime("2024010108000x"));
  EXPECT_TRUE(run::RunFolderTime("20240101080000"));
}

}  // namespace
