#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "copies/CopyPass.h"
#include "copies/CopyWorker.h"
#include "copies/FolderDestination.h"
#include "run/Retention.h"
#include "runfiles/CopyRecord.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "runfiles/StructureManifest.h"
#include "sealed/Sealer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A destination that is pulled out after `limit` bytes, as a pen drive or a share can be; its
// files are read back on the copy's thread, or beside the next file's writing (as a folder's).
class PulledOut final : public copies::Destination {
 public:
  PulledOut(const std::string& folder, uint64_t limit, bool alongside = false)
      : inner_(folder), limit_(limit), alongside_(alongside) {}
  bool ChecksWhileWriting() const override { return alongside_; }
  const std::string& Name() const override { return inner_.Name(); }
  void CheckReachable() const override { inner_.CheckReachable(); }
  void PrepareRun(const std::string& run) override { inner_.PrepareRun(run); }
  std::unique_ptr<copies::DestinationWriter> Create(const std::string& run, const std::string& file) override {
    struct Writer final : copies::DestinationWriter {
      std::unique_ptr<copies::DestinationWriter> inner;
      uint64_t& left;
      Writer(std::unique_ptr<copies::DestinationWriter> w, uint64_t& l) : inner(std::move(w)), left(l) {}
      void Write(std::string_view bytes) override {
        if (bytes.size() > left) {
          inner->Write(bytes.substr(0, left));
          left = 0;
          throw copies::DestinationError("Cannot write: Input/output error (the device went away)");
        }
        left -= bytes.size();
        inner->Write(bytes);
      }
      void Close() override { inner->Close(); }
    };
    return std::make_unique<Writer>(inner_.Create(run, file), limit_);
  }
  std::optional<copies::StoredFacts> ReadBack(const std::string& run, const std::string& file, bool temp) override {
    return inner_.ReadBack(run, file, temp);
  }
  void Commit(const std::string& run, const std::string& file) override { inner_.Commit(run, file); }
  run::RetentionResult KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) override {
    return inner_.KeepNewest(run, keep, clock);
  }

 private:
  copies::FolderDestination inner_;
  uint64_t limit_;
  bool alongside_;
};

class Copies : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::NewTempFolder("copies");
    chosen_ = root_ + "/backups";
    destination_ = root_ + "/pendrive";
    fs::create_directories(chosen_);
    fs::create_directories(destination_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A complete run of `database` in `folder`, named by `name`, with scripts of the given sizes.
  std::string MakeRun(const std::string& folder, const std::string& name, const std::string& database = "loja",
                      std::vector<size_t> sizes = {300000, 5000, 0}) {
    const std::string path = folder + "/" + name;
    fs::create_directories(path);
    runfiles::Manifest m;
    m.database = database;
    m.serverHost = "localhost";
    m.serverPort = 3306;
    m.status = runfiles::RunStatus::Complete;
    m.startedAt = m.endedAt = runfiles::IsoLocalTime(*run::RunFolderTime(name));
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string text(sizes[i], '\0');
      for (size_t j = 0; j < text.size(); ++j) text[j] = static_cast<char>('a' + (j * 7 + i) % 26);
      runfiles::ManifestTable t;
      t.name = std::string("t").append(std::to_string(i));
      t.file = t.name + ".sql";
      t.bytes = text.size();
      runfiles::Sha256 sha;
      sha.Update(text);
      t.sha256 = sha.FinishHex();
      Write(path + "/" + t.file, text);
      m.tables.push_back(t);
    }
    // And a structure file in its subfolder, which a copy carries too.
    const std::string structureText = "CREATE TABLE t0 (n INT);\r\n";
    fs::create_directories(path + "/estrutura");
    Write(path + "/estrutura/tabelas.sql", structureText);
    runfiles::StructureManifest structure;
    structure.characterSet = "utf8mb4";
    structure.collation = "utf8mb4_general_ci";
    structure.files.push_back(
        {"estrutura/tabelas.sql", structureText.size(), runfiles::Sha256OfFile(path + "/estrutura/tabelas.sql")});
    m.structureJson = runfiles::SerializeStructure(structure);
    runfiles::WriteManifest(path, m);
    return path;
  }

  copies::PassReport Pass(std::time_t now = 1800000000,
                          const copies::DestinationFactory& open = copies::DestinationsFor({}), int waitHours = 24) {
    return copies::CopyQueued(
        chosen_, waitHours, stop_, [now] { return now; }, open);
  }

  void Queue(const std::string& run, std::string keyFile = "", int keep = 0, std::time_t now = 1800000000) {
    copies::CopySettings s;
    s.destinations = {destination_};
    s.publicKeyFile = keyFile;
    s.keep = keep;
    copies::QueueRun(s, chosen_, run, [now] { return now; });
  }

  std::string root_, chosen_, destination_;
  std::atomic<bool> stop_{false};
};

TEST_F(Copies, a_run_arrives_whole_plain_and_encrypted_manifest_last) {
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  const std::string keyFile = root_ + "/dono.pub";
  Write(keyFile, sealed::PublicKeyText(key.Public()));
  for (const bool encrypted : {false, true}) {
    const std::string name = encrypted ? "20240102080000" : "20240101080000";
    const std::string run = MakeRun(chosen_, name);
    Queue(run, encrypted ? keyFile : "");
    const copies::PassReport report = Pass();
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].kind, copies::CopyOutcome::Kind::Whole) << report.outcomes[0].detail;
    EXPECT_TRUE(copies::ReadQueue(chosen_).empty());
    const std::string copy = destination_ + "/" + name;
    const std::string suffix = encrypted ? ".tvx" : "";
    for (const std::string file : {"t0.sql", "t1.sql", "t2.sql", "estrutura/tabelas.sql"}) {
      const std::string stored = Slurp(copy + "/" + file + suffix);
      EXPECT_EQ(encrypted ? sealed::OpenText(key, stored, file) : stored, Slurp(run + "/" + file)) << file;
    }
    const std::string manifest = Slurp(copy + "/manifesto.json" + suffix);
    EXPECT_EQ(runfiles::ParseManifest(encrypted ? sealed::OpenText(key, manifest, "m") : manifest, "m").database,
              "loja");
    EXPECT_EQ(fs::exists(copy + "/copia.json"), encrypted);
    // Nothing of the content in plain beside the encrypted files.
    if (encrypted) {
      EXPECT_FALSE(fs::exists(copy + "/t0.sql"));
      EXPECT_EQ(runfiles::ReadCopyRecord(copy).keyId, key.Public().Id());
    }
    // The local manifest records the copy.
    const nlohmann::json record = nlohmann::json::parse(runfiles::ReadManifest(run).copiesJson);
    EXPECT_EQ(record.at(destination_).at("state"), "completa");
    EXPECT_EQ(record.at(destination_).at("encryptedTo"), encrypted ? key.Public().Id() : "");
    EXPECT_NE(Slurp(chosen_ + "/tarvix-backup.log").find("cópia para " + destination_ + ": completa, " + name),
              std::string::npos);
  }
}

TEST_F(Copies, an_interrupted_copy_resumes_without_sending_whole_files_again) {
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  const std::string keyFile = root_ + "/dono.pub";
  Write(keyFile, sealed::PublicKeyText(key.Public()));
  // Plain, read back in turn; encrypted (whose files only the queue's record tells whole), read
  // back beside the next file's writing.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted, checked alongside" : "plain, checked in turn");
    const std::string name = encrypted ? "20240102080000" : "20240101080000";
    const std::string suffix = encrypted ? ".tvx" : "";
    const std::string run = MakeRun(chosen_, name);
    Queue(run, encrypted ? keyFile : "");
    // Pulled out in the middle of the second script, after the first one was stored whole.
    const auto pulled = [&](const std::string& destination) {
      return std::make_unique<PulledOut>(destination, 300000 + 1000, encrypted);
    };
    copies::PassReport first = Pass(1800000000, pulled);
    ASSERT_EQ(first.outcomes.size(), 1u);
    EXPECT_EQ(first.outcomes[0].kind, copies::CopyOutcome::Kind::Failed);
    EXPECT_TRUE(first.outcomes[0].newlyFailed);
    EXPECT_NE(first.outcomes[0].reason.find("Input/output error"), std::string::npos) << first.outcomes[0].reason;
    // Not taken for a whole copy: the cut file keeps its temporary name and there is no manifest.
    const std::string copy = destination_ + "/" + name;
    EXPECT_TRUE(fs::exists(copy + "/t0.sql" + suffix));
    EXPECT_FALSE(fs::exists(copy + "/t1.sql" + suffix));
    EXPECT_FALSE(fs::exists(copy + "/manifesto.json" + suffix));
    ASSERT_EQ(copies::ReadQueue(chosen_).size(), 1u);
    EXPECT_EQ(copies::ReadQueue(chosen_)[0].state, copies::CopyState::Failed);

    const copies::PassReport second = Pass();
    ASSERT_EQ(second.outcomes.size(), 1u);
    const copies::CopyOutcome& o = second.outcomes[0];
    EXPECT_EQ(o.kind, copies::CopyOutcome::Kind::Whole) << o.detail;
    EXPECT_EQ(o.result.filesKept, 1u);
    EXPECT_LT(o.result.bytesSent, 300000u);
    const std::string t1 = Slurp(copy + "/t1.sql" + suffix);
    EXPECT_EQ(encrypted ? sealed::OpenText(key, t1, "t1") : t1, Slurp(run + "/t1.sql"));
    EXPECT_TRUE(copies::ReadQueue(chosen_).empty());
  }
}

TEST_F(Copies, a_changed_file_at_the_destination_is_sent_again) {
  const std::string run = MakeRun(chosen_, "20240101080000");
  Queue(run);
  ASSERT_EQ(Pass().outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole);
  Write(destination_ + "/20240101080000/t1.sql", "damaged");
  Queue(run);
  const copies::PassReport again = Pass();
  EXPECT_EQ(again.outcomes.at(0).result.filesSent, 2u);  // t1 and the manifest
  EXPECT_EQ(Slurp(destination_ + "/20240101080000/t1.sql"), Slurp(run + "/t1.sql"));
}

TEST_F(Copies, the_queue_on_disk_carries_a_missing_destination_across_restarts) {
  const std::string run = MakeRun(chosen_, "20240101080000");
  fs::remove_all(destination_);  // the pen drive is not plugged in
  Queue(run, "", 0, 1800000000);
  // Each pass stands for a new start of the program: only the file in the chosen folder remains.
  const copies::PassReport waiting = Pass(1800000000 + 3600);
  EXPECT_EQ(waiting.outcomes.at(0).kind, copies::CopyOutcome::Kind::Waiting);
  EXPECT_FALSE(waiting.outcomes.at(0).newlyFailed);
  EXPECT_EQ(copies::ReadQueue(chosen_).at(0).state, copies::CopyState::Waiting);
  const copies::PassReport late = Pass(1800000000 + 25 * 3600);
  EXPECT_EQ(late.outcomes.at(0).kind, copies::CopyOutcome::Kind::Failed);
  EXPECT_TRUE(late.outcomes.at(0).newlyFailed);
  EXPECT_NE(late.outcomes.at(0).reason.find("há mais de 24 horas"), std::string::npos) << late.outcomes.at(0).reason;
  EXPECT_FALSE(Pass(1800000000 + 26 * 3600).outcomes.at(0).newlyFailed);  // said once
  fs::create_directories(destination_);
  EXPECT_EQ(Pass(1800000000 + 27 * 3600).outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole);
  EXPECT_TRUE(copies::ReadQueue(chosen_).empty());
}

TEST_F(Copies, a_drive_away_from_its_mount_point_is_waited_for_not_copied_into_the_empty_folder) {
  Queue(MakeRun(chosen_, "20240101080000"));
  ASSERT_EQ(Pass().outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole);
  const std::string mark = destination_ + "/" + copies::kDestinationMark;
  ASSERT_TRUE(fs::exists(mark));

  // The drive leaves; its mount point stays, an empty folder on the system's own disk. The
  // copied run queued again and a new one wait, pass after pass (a waiting attempt does not
  // erase the record of the whole copy).
  const std::string drive = root_ + "/drive";
  fs::rename(destination_, drive);
  fs::create_directories(destination_);
  Queue(chosen_ + "/20240101080000");
  Queue(MakeRun(chosen_, "20240102080000"));
  for (const std::time_t later : {1800000000 + 60, 1800000000 + 90}) {
    const copies::PassReport away = Pass(later);
    ASSERT_EQ(away.outcomes.size(), 2u);
    for (const copies::CopyOutcome& o : away.outcomes) {
      EXPECT_EQ(o.kind, copies::CopyOutcome::Kind::Waiting) << o.run;
      EXPECT_NE(o.reason.find(copies::kDestinationMark), std::string::npos) << o.reason;
    }
    EXPECT_TRUE(fs::is_empty(destination_));
  }

  // Back in place, the copy goes on.
  fs::remove(destination_);
  fs::rename(drive, destination_);
  for (const copies::CopyOutcome& o : Pass(1800000000 + 120).outcomes)
    EXPECT_EQ(o.kind, copies::CopyOutcome::Kind::Whole) << o.run;
  EXPECT_TRUE(fs::exists(destination_ + "/20240102080000"));

  // Copies made before the mark existed show the drive is there: the mark is left again.
  fs::remove(mark);
  Queue(MakeRun(chosen_, "20240103080000"));
  EXPECT_EQ(Pass(1800000000 + 180).outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole);
  EXPECT_TRUE(fs::exists(mark));
}

TEST_F(Copies, bad_destinations_and_keys_are_refused_with_a_reason) {
  const std::string run = MakeRun(chosen_, "20240101080000");
  // A key file that is not one: nothing is queued, so nothing can leave in plain.
  Write(root_ + "/wrong.pub", "not a key");
  EXPECT_THROW(Queue(run, root_ + "/wrong.pub"), std::runtime_error);
  EXPECT_TRUE(copies::ReadQueue(chosen_).empty());
  // A file, and a link, in place of the destination: refused, not waiting.
  fs::remove_all(destination_);
  Write(destination_, "a file");
  Queue(run);
  const copies::PassReport file = Pass();
  EXPECT_EQ(file.outcomes.at(0).kind, copies::CopyOutcome::Kind::Failed);
  EXPECT_NE(file.outcomes.at(0).reason.find("is not a folder"), std::string::npos) << file.outcomes.at(0).reason;
  fs::remove(destination_);
  std::error_code linkError;
  fs::create_directory_symlink(root_, destination_, linkError);
  if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();
  const copies::PassReport linked = Pass();
  EXPECT_EQ(linked.outcomes.at(0).kind, copies::CopyOutcome::Kind::Failed);
  EXPECT_NE(linked.outcomes.at(0).reason.find("symbolic link"), std::string::npos);
}

TEST_F(Copies, retention_at_the_destination_follows_the_local_rules) {
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  const std::string keyFile = root_ + "/dono.pub";
  Write(keyFile, sealed::PublicKeyText(key.Public()));
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    fs::remove_all(destination_);
    fs::remove_all(chosen_);
    fs::create_directories(destination_);
    fs::create_directories(chosen_);
    // Copies already there: three of this database, one of another, a link named like a run.
    for (const char* old : {"20240101080000", "20240102080000", "20240103080000"}) {
      Queue(MakeRun(chosen_, old, "loja", {10}), encrypted ? keyFile : "");
      ASSERT_EQ(Pass().outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole);
    }
    MakeRun(destination_, "20240101090000", "outra", {10});
    fs::create_directories(root_ + "/elsewhere/20231231080000");
    std::error_code linkError;
    fs::create_directory_symlink(root_ + "/elsewhere/20231231080000", destination_ + "/20231231080000", linkError);
    const bool linked = !linkError;  // a system without links tests the rest
    Queue(MakeRun(chosen_, "20240104080000", "loja", {10}), encrypted ? keyFile : "", 2);
    const copies::PassReport report = Pass();
    ASSERT_EQ(report.outcomes.at(0).kind, copies::CopyOutcome::Kind::Whole) << report.outcomes.at(0).detail;
    EXPECT_EQ(report.outcomes.at(0).result.retention.deleted.size(), 2u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(destination_)) left.insert(e.path().filename().string());
    if (!linked) left.insert("20231231080000");
    EXPECT_EQ(left, (std::set<std::string>{copies::kDestinationMark, "20231231080000", "20240101090000",
                                           "20240103080000", "20240104080000"}));
    EXPECT_TRUE(fs::exists(root_ + "/elsewhere/20231231080000"));
    fs::remove_all(root_ + "/elsewhere");
  }
}

TEST_F(Copies, the_worker_copies_after_a_run_and_tells_of_a_failed_copy_once) {
  const std::string run = MakeRun(chosen_, "20240101080000");
  Write(root_ + "/not-a-folder", "x");
  run::AdminSettings ini;
  ini.copyDestinations = {destination_, root_ + "/not-a-folder"};
  std::mutex mutex;
  std::vector<copies::CopyNotice> notices;
  {
    copies::CopyWorker worker([&](const copies::CopyNotice& n) {
      std::lock_guard<std::mutex> lock(mutex);
      notices.push_back(n);
    });
    worker.AfterRun(ini, chosen_, run);
    worker.WaitIdle();
    worker.Retry(ini, chosen_);  // as at the next start: the failed copy is tried, not told again
    worker.WaitIdle();
  }
  EXPECT_TRUE(fs::exists(destination_ + "/20240101080000/manifesto.json"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].destination, root_ + "/not-a-folder");
  EXPECT_EQ(notices[0].run, "20240101080000");
  EXPECT_NE(notices[0].reason.find("falhou (20240101080000): \"" + root_ + "/not-a-folder\" is not a folder"),
            std::string::npos)
      << notices[0].reason;
  EXPECT_EQ(copies::ReadQueue(chosen_).size(), 1u);
}

}  // namespace
