// Runs copied off the machine by tarvix-dump --copy-to, restored from the copy.
#include <gtest/gtest.h>

#include "sealed/Keys.h"
#include "tests/restore/RestoreToolFixture.h"

namespace restoretest {
namespace {

// Fixture for restores from a copied run. Each test gets its own key pair as text files in dir_:
// dono.key holds the private key for --key, and dono.key.pub holds the public key for
// --public-key.
class CopiedRun : public RestoreTool {
 protected:
  void SetUp() override {
    RestoreTool::SetUp();
    MakeShop();
    CopySchema();
    std::ofstream(dir_ + "/dono.key", std::ios::binary) << sealed::PrivateKeyText(key_);
    std::ofstream(dir_ + "/dono.key.pub", std::ios::binary) << sealed::PublicKeyText(key_.Public());
  }

  // The run dumped with options and copied to dir_/name; returns the copy's run folder.
  std::string DumpAndCopy(const std::string& name, const std::string& options) {
    fs::create_directory(dir_ + "/" + name);  // a destination that is not there is waited for
    const std::string run = Dump("--copy-to " + Quote(dir_ + "/" + name) + " " + options);
    // The copy keeps the run folder's last path component, so it is rebuilt under the destination.
    // For example, a run ending in /runs/X is found at dir_/share/X.
    return dir_ + "/" + name + "/" + fs::path(run).filename().string();
  }

  // Generated per fixture instance, so each test seals to a different key; SetUp writes
  // key_.Public() to the .pub file.
  const sealed::PrivateKey key_ = sealed::PrivateKey::Generate();
};

TEST_F(CopiedRun, a_copy_plain_or_encrypted_restores_to_the_same_rows) {
  // The same five tables are compared after the plain restore and after the sealed one.
  const std::string tables[] = {"clientes", "pedidos", "todos", "itens pedido", "vazia"};
  const std::string plain = DumpAndCopy("share", "");
  // A copy made without --public-key keeps its manifest readable as manifesto.json.
  ASSERT_TRUE(fs::exists(plain + "/manifesto.json"));
  Result r = Restore(plain);
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectSameRows({std::begin(tables), std::end(tables)});

  // Encrypted, of compressed scripts: decrypted, then decompressed, as they are read.
  const std::string sealedCopy = DumpAndCopy("pen", "--compress --public-key " + Quote(dir_ + "/dono.key.pub"));
  // With --compress and --public-key together, each script gets both suffixes, and the plain
  // manifesto.json is expected to be absent.
  ASSERT_TRUE(fs::exists(sealedCopy + "/clientes.sql.zst.tvx"));
  EXPECT_FALSE(fs::exists(sealedCopy + "/manifesto.json"));
  // --truncate is passed because the first restore already filled the destination with these rows.
  r = Restore(sealedCopy, "--truncate --key " + Quote(dir_ + "/dono.key"));
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectSameRows({std::begin(tables), std::end(tables)});
  // --verify runs against the source database src_ and needs the same private key to read the
  // sealed copy.
  r = RunCommand(std::string(TARVIX_RESTORE_PATH) + " " + Server() + " --verify --database " + src_ + " --key " +
                 Quote(dir_ + "/dono.key") + " " + Quote(sealedCopy));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("verification passed"), std::string::npos) << r.output;
  // Without the key, the copy says what it is.
  r = Restore(sealedCopy, "--truncate");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("an encrypted copy; give its private key with --key"), std::string::npos) << r.output;
}

TEST_F(CopiedRun, a_changed_cut_or_extended_copy_or_another_key_replays_nothing) {
  // Sealed but not compressed, so the table file is pedidos.sql.tvx; the spoils below edit it at
  // offset 70000.
  const std::string copy = DumpAndCopy("pen", "--public-key " + Quote(dir_ + "/dono.key.pub"));
  const sealed::PrivateKey other = sealed::PrivateKey::Generate();
  std::ofstream(dir_ + "/other.key", std::ios::binary) << sealed::PrivateKeyText(other);
  // Canary row in the destination. If a restore truncated tables before finding the fault,
  // clientes would no longer count 1.
  Exec("INSERT INTO clientes VALUES (999999, 'canário')", dst_);
  // Each case changes a copy of the run through spoil, restores with the key file named by key,
  // and expects the text in says.
  const struct {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* key;
    const char* says;
  } cases[] = {
      {"a changed byte",
       [](const std::string& f) {
         std::fstream s(f + "/pedidos.sql.tvx", std::ios::in | std::ios::out | std::ios::binary);
         // The same offset 70000 is used by the cut case, so both touch the file inside its body
         // rather than at its end.
         s.seekp(70000);
         s.put('#');
       },
       "dono.key", "pedidos.sql.tvx: changed, cut or extended"},
      {"cut short", [](const std::string& f) { fs::resize_file(f + "/pedidos.sql.tvx", 70000); }, "dono.key",
       "pedidos.sql.tvx: changed, cut or extended"},
      {"appended to",
       [](const std::string& f) { std::ofstream(f + "/pedidos.sql.tvx", std::ios::app | std::ios::binary) << "x"; },
       "dono.key", "pedidos.sql.tvx: changed, cut or extended"},
      {"another key", [](const std::string&) {}, "other.key", "manifesto.json.tvx: encrypted to another key"},
  };
  for (const auto& c : cases) {
    // Every case uses --truncate, so failing before any table is emptied is what keeps the canary
    // and leaves pedidos at zero.
    const Result r = Restore(SpoiltCopy(copy, c.spoil), std::string("--truncate --key ") + Quote(dir_ + "/" + c.key));
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
    EXPECT_EQ(Count(dst_, "clientes"), 1) << c.name;  // the canary, not emptied by --truncate
    EXPECT_EQ(Count(dst_, "pedidos"), 0) << c.name;
  }
}

}  // namespace
}  // namespace restoretest
