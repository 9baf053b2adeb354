// The manifest's JSON both ways, its strict reading, its atomic writing, and the SHA-256 seam.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "tests/runfiles/TempFolder.h"
#include "tests/support/TestSystem.h"

namespace {

using runfiles::Manifest;
using runfiles::ManifestTable;

// ExpectSame reads tables[1].error and tables[0].verification, so the sample keeps two tables with
// verification set on the first. The first also has a non-ASCII name and file.
Manifest Sample() {
  Manifest m;
  m.programVersion = "1.0.0";
  m.serverHost = "127.0.0.1";
  m.serverPort = 3307;
  m.serverVersion = "10.11.19-MariaDB";
  m.database = "loja";
  m.connectionMode = runfiles::ConnectionMode::Direct;
  m.charset = "utf8mb4";
  m.startedAt = "2024-05-01T08:30:00-03:00";
  m.endedAt = "2024-05-01T08:31:12-03:00";
  m.status = runfiles::RunStatus::Complete;
  ManifestTable t;
  t.name = "cidades ção";
  t.file = "cidades ção.sql";
  t.rows = 3;
  t.bytes = 401;
  t.sha256 = std::string(64, 'a');
  t.rowDigest = "0123456789abcdef";
  t.verification = runfiles::TableVerification{"2024-05-01T08:32:00-03:00", true, 3, "0123456789abcdef", "ok"};
  m.tables.push_back(t);
  ManifestTable v;
  v.name = "cidades_v";
  v.file = "cidades_v.sql";
  v.kind = runfiles::ObjectKind::View;
  v.sha256 = std::string(64, 'b');
  v.error = "Table 'x' doesn't exist";
  m.tables.push_back(v);
  return m;
}

// The serialized text is compared, and error and verification detail are checked as fields as
// well.
void ExpectSame(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(runfiles::SerializeManifest(a), runfiles::SerializeManifest(b));
  ASSERT_EQ(a.tables.size(), b.tables.size());
  EXPECT_EQ(a.tables[1].error, b.tables[1].error);
  EXPECT_EQ(a.tables[0].verification->detail, b.tables[0].verification->detail);
}

TEST(Manifest, round_trip) {
  const Manifest m = Sample();
  // Serialize then parse must give back the same text, so every field set in Sample survives both
  // directions.
  ExpectSame(runfiles::ParseManifest(runfiles::SerializeManifest(m), "m.json"), m);
}

// Runs written before the manifest had a port or a status for a run in progress still read.
TEST(Manifest, version_1_still_reads) {
  // A version-1 manifest lacks server.port. It still parses with port 0, and its status is kept.
  nlohmann::json j = nlohmann::json::parse(runfiles::SerializeManifest(Sample()));
  j["formatVersion"] = 1;
  j["server"].erase("port");
  const Manifest m = runfiles::ParseManifest(j.dump(), "m.json");
  EXPECT_EQ(m.formatVersion, 1);
  EXPECT_EQ(m.serverPort, 0u);
  EXPECT_EQ(m.status, runfiles::RunStatus::Complete);
}

// Keys that later parts of a run fill are kept whole when the manifest is rewritten.
TEST(Manifest, reserved_keys_survive_a_rewrite) {
  // binlog and copies are kept as given when the parsed manifest is written again, and the absent
  // structure key is not added. InProgress is written as "em andamento".
  nlohmann::json j = nlohmann::json::parse(runfiles::SerializeManifest(Sample()));
  j["binlog"] = {{"file", "mariadb-bin.000007"}, {"position", 1234}};
  j["copies"] = nlohmann::json::array({"share"});
  Manifest m = runfiles::ParseManifest(j.dump(), "m.json");
  m.status = runfiles::RunStatus::InProgress;
  const nlohmann::json again = nlohmann::json::parse(runfiles::SerializeManifest(m));
  EXPECT_EQ(again["binlog"], j["binlog"]);
  EXPECT_EQ(again["copies"], j["copies"]);
  EXPECT_FALSE(again.contains("structure"));
  EXPECT_EQ(again["status"], "em andamento");
}

// One way to spoil a valid serialized manifest, and a fragment the error must contain.
struct BadCase {
  const char* name;
  std::function<void(nlohmann::json&)> spoil;
  const char* message;  // a part of the error
};

class BadManifest : public testing::TestWithParam<BadCase> {};

// rfind(..., 0) == 0 checks that the error starts with the path given to ParseManifest plus ": ".
TEST_P(BadManifest, is_refused_naming_the_file) {
  nlohmann::json j = nlohmann::json::parse(runfiles::SerializeManifest(Sample()));
  GetParam().spoil(j);
  try {
    runfiles::ParseManifest(j.dump(), "/runs/x/manifesto.json");
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("/runs/x/manifesto.json: ", 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
  }
}

// Status accepts only its own Portuguese values, so "complete" is refused with "completo" named.
// Version 2 requires server.port, version 3 is beyond what is read, and "em andamento" needs
// format version 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifest,
    testing::Values(
        BadCase{"missing_key", [](auto& j) { j.erase("status"); }, "has no \"status\""},
        BadCase{"unknown_key", [](auto& j) { j["statsu"] = "completo"; }, "unknown key \"statsu\""},
        BadCase{"status_outside_its_set", [](auto& j) { j["status"] = "complete"; }, "\"completo\""},
        BadCase{"rows_not_a_number", [](auto& j) { j["tables"][0]["rows"] = "3"; }, "tables[0].rows"},
        BadCase{"negative_rows", [](auto& j) { j["tables"][0]["rows"] = -1; }, "tables[0].rows"},
        BadCase{"short_sha", [](auto& j) { j["tables"][0]["sha256"] = "abc"; }, "sha256"},
        BadCase{"upper_case_digest", [](auto& j) { j["tables"][0]["rowDigest"] = "0123456789ABCDEF"; }, "rowDigest"},
        BadCase{"file_outside_the_folder", [](auto& j) { j["tables"][0]["file"] = "../x.sql"; },
                "inside the run folder"},
        BadCase{"file_twice", [](auto& j) { j["tables"][1]["file"] = j["tables"][0]["file"]; }, "listed twice"},
        BadCase{"newer_format", [](auto& j) { j["formatVersion"] = 3; }, "reads versions 1 to 2"},
        BadCase{"no_port", [](auto& j) { j["server"].erase("port"); }, "server has no \"port\""},
        BadCase{"in_progress_in_version_1",
                [](auto& j) {
                  j["formatVersion"] = 1;
                  j["server"].erase("port");
                  j["status"] = "em andamento";
                },
                "format version 2"},
        BadCase{"bad_verification", [](auto& j) { j["tables"][0]["verification"]["ok"] = "yes"; }, "verification.ok"},
        BadCase{"tables_not_a_list", [](auto& j) { j["tables"] = nlohmann::json::object(); }, "not a list"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(Manifest, text_that_is_no_json) {
  // A truncated JSON object and an empty text both throw runtime_error.
  EXPECT_THROW(runfiles::ParseManifest("{\"formatVersion\": 1,", "m.json"), std::runtime_error);
  EXPECT_THROW(runfiles::ParseManifest("", "m.json"), std::runtime_error);
}

class ManifestFile : public runfiles::test::TempFolderTest {};

TEST_F(ManifestFile, written_atomically_and_read_back) {
  runfiles::WriteManifest(Folder(), Sample());
  Manifest changed = Sample();
  changed.status = runfiles::RunStatus::Incomplete;
  // A trailing slash on the folder is accepted, and afterwards only manifesto.json remains, so no
  // temporary file is left behind.
  runfiles::WriteManifest(Folder() + "/", changed);
  EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"manifesto.json"});
  ExpectSame(runfiles::ReadManifest(Folder()), changed);
}

// With no file, the error names the full path followed by ": no manifest". Half a file is refused
// too.
TEST_F(ManifestFile, missing_or_torn_names_the_file) {
  try {
    runfiles::ReadManifest(Folder());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(In("manifesto.json") + ": no manifest"), std::string::npos) << e.what();
  }
  const std::string whole = runfiles::SerializeManifest(Sample());
  Write(In("manifesto.json"), whole.substr(0, whole.size() / 2));
  EXPECT_THROW(runfiles::ReadManifest(Folder()), std::runtime_error);
}

// A directory at manifesto.json.tmp makes the second write throw, and the earlier manifest still
// reads database "loja".
TEST_F(ManifestFile, failed_write_keeps_the_old_manifest) {
  runfiles::WriteManifest(Folder(), Sample());
  // The temporary name is taken by a folder, so the write cannot create its file.
  std::filesystem::create_directory(In("manifesto.json.tmp"));
  Manifest changed = Sample();
  changed.database = "other";
  EXPECT_THROW(runfiles::WriteManifest(Folder(), changed), std::runtime_error);
  EXPECT_EQ(runfiles::ReadManifest(Folder()).database, "loja");
}

// "abc" and one million 'a' are the standard SHA-256 test vectors.
TEST_F(ManifestFile, sha256_known_values_and_blocks) {
  runfiles::Sha256 sha;
  sha.Update("abc");
  EXPECT_EQ(sha.FinishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Write(In("million"), std::string(1000000, 'a'));
  EXPECT_EQ(runfiles::Sha256OfFile(In("million")), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Across the reader's blocks.
  std::string big(2621443, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  Write(In("big"), big);
  // The same Sha256 object is reused after FinishHex, so this relies on FinishHex leaving it ready
  // for a fresh digest.
  sha.Update(big);
  EXPECT_EQ(runfiles::Sha256OfFile(In("big")), sha.FinishHex());
  EXPECT_THROW(runfiles::Sha256OfFile(In("absent")), std::runtime_error);
}

// POSIX TZ strings give hours west of UTC, so the printed offset has the opposite sign. For
// example, BRT3 prints -03:00, and IST-5:30 prints +05:30.
TEST(Manifest, iso_local_time_has_the_zones_offset) {
  // Zones both C libraries read ("NAME" then hours west of UTC), at 2024-01-15 12:00:00 UTC.
  const struct {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"UTC0", "2024-01-15T12:00:00+00:00"},
      {"BRT3", "2024-01-15T09:00:00-03:00"},
      {"NST3:30", "2024-01-15T08:30:00-03:30"},
      {"IST-5:30", "2024-01-15T17:30:00+05:30"},
  };
  for (const auto& c : cases) {
    testing_support::UseTimeZone(c.tz);
    EXPECT_EQ(runfiles::IsoLocalTime(1705320000), c.expected) << c.tz;
  }
  // The zone is set back to UTC0 so later tests do not run under the last case's zone.
  testing_support::UseTimeZone("UTC0");
}

}  // namespace
