// --verify refuses what a restore refuses as a whole, with the same words, and writes nothing
// into the manifest: a run that did not end whole (or is still running), an incomplete script
// beside the others, a manifest that lists no tables.
#include <gtest/gtest.h>

#include "tests/restore/RestoreToolFixture.h"

namespace {

using namespace restoretest;

void SetStatus(const std::string& folder, runfiles::RunStatus status) {
  runfiles::Manifest m = runfiles::ReadManifest(folder);
  m.status = status;
  runfiles::WriteManifest(folder, m);
}

TEST_F(RestoreTool, verification_refuses_what_a_restore_refuses) {
  MakeShop();
  const std::string whole = Dump();
  CopySchema();
  struct Spoil {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* line;  // the problem as both print it
  };
  const Spoil cases[] = {
      {"incomplete run", [](const std::string& f) { SetStatus(f, runfiles::RunStatus::Incomplete); },
       "tarvix-restore: manifesto.json: the run did not end whole (status \"incompleto\")"},
      {"run in progress", [](const std::string& f) { SetStatus(f, runfiles::RunStatus::InProgress); },
       "tarvix-restore: manifesto.json: the run did not end whole (status \"em andamento\")"},
      {"incomplete script", [](const std::string& f) { std::ofstream(f + "/velha.sql.incompleto") << "x"; },
       "tarvix-restore: velha.sql.incompleto: an incomplete script"},
      {"no tables",
       [](const std::string& f) {
         runfiles::Manifest m = runfiles::ReadManifest(f);
         std::erase_if(m.tables,
                       [](const runfiles::ManifestTable& t) { return t.kind == runfiles::ObjectKind::Table; });
         runfiles::WriteManifest(f, m);
       },
       "tarvix-restore: manifesto.json: the manifest lists no tables"},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = SpoiltCopy(whole, c.spoil);
    const std::string manifest = ReadFile(folder + "/manifesto.json");

    Result r = Restore(folder);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;

    r = Verify(folder);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("refused: the folder is not a whole run; nothing was verified"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("verification passed"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(folder + "/manifesto.json"), manifest) << "no verification recorded";
    for (const std::string& t : Tables(dst_)) EXPECT_EQ(Count(dst_, t), 0) << t;
  }
}

}  // namespace
