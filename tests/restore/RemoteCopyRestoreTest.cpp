// Runs copied by tarvix-dump --copy-to to S3 and SFTP (the test servers of remote-servers.sh),
// restored and verified by tarvix-restore straight from there.
#include <gtest/gtest.h>

#include "sealed/Keys.h"
#include "tests/restore/RestoreToolFixture.h"
#include "tests/support/RemoteServers.h"

namespace restoretest {
namespace {

// Adds to RestoreTool the remote servers' settings, a fresh key pair and the option text that
// every dump and restore in the test shares.
class RemoteCopyRestore : public RestoreTool {
 protected:
  // Order matters: the base SetUp makes src_, dst_ and dir_; MakeShop fills src_; CopySchema
  // creates the same tables empty in dst_, so the restores below have tables to fill.
  void SetUp() override {
    RestoreTool::SetUp();
    MakeShop();
    CopySchema();
    servers_ = testing_support::RemoteServers();
    // The pair lets the encrypted pass dump with the public key and restore with the private one.
    std::ofstream(dir_ + "/dono.key", std::ios::binary) << sealed::PrivateKeyText(key_);
    std::ofstream(dir_ + "/dono.key.pub", std::ios::binary) << sealed::PublicKeyText(key_.Public());
    std::ofstream(dir_ + "/segredo", std::ios::binary) << "S3RVER\n";
    // The replace option leaves the secret file readable and writable by its owner alone.
    fs::permissions(dir_ + "/segredo", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The SFTP login's files land in a folder of the server's root; the test's own is made there.
    sftpPath_ = servers_["SFTP_ROOT"];
    // Both tarvix-dump and tarvix-restore take this same text, so the S3 login, the SFTP key and
    // the pinned SFTP host key are given once here.
    remote_ = "--s3-endpoint " + servers_["S3_ENDPOINT"] + " --s3-access-key S3RVER --s3-secret-file " +
              Quote(dir_ + "/segredo") + " --sftp-key " + Quote(servers_["SFTP_KEY"]) + " --sftp-host-key " +
              servers_["SFTP_HOST_KEY"];
  }

  std::map<std::string, std::string> servers_;
  std::string sftpPath_, remote_;
  const sealed::PrivateKey key_ = sealed::PrivateKey::Generate();
};

TEST_F(RemoteCopyRestore, a_copy_at_s3_or_sftp_restores_and_verifies_to_the_same_rows) {
  const std::string tables[] = {"clientes", "pedidos", "todos", "itens pedido", "vazia"};
  const std::string s3 = "s3://copias/" + src_;
  const std::string sftp = "sftp://" + servers_["SFTP_USER"] + "@127.0.0.1:" + servers_["SFTP_PORT"] + sftpPath_;
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string key = encrypted ? " --public-key " + Quote(dir_ + "/dono.key.pub") : "";
    // Dump returns the local run folder; only its name is kept, because each --copy-to target
    // holds that run under the same name.
    const std::string run =
        fs::path(Dump("--copy-to " + s3 + " --copy-to " + sftp + " " + remote_ + key)).filename().string();
    // Each remote copy is restored and verified on its own, so a fault at one server cannot be
    // hidden by the other.
    for (const std::string& at : {s3 + "/" + run, sftp + "/" + run}) {
      SCOPED_TRACE(at);
      // The same options serve the restore and the verify; the private key is added only in the
      // encrypted pass.
      const std::string options = "--truncate " + remote_ + (encrypted ? " --key " + Quote(dir_ + "/dono.key") : "");
      Result r = Restore(at, options);
      ASSERT_EQ(r.status, 0) << r.output;
      ExpectSameRows({std::begin(tables), std::end(tables)});
      // The verify reads the same remote copy but checks it against src_, the database it was
      // dumped from.
      r = RunCommand(std::string(TARVIX_RESTORE_PATH) + " " + Server() + " --verify --database " + src_ + " " +
                     options + " " + Quote(at));
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("verification passed"), std::string::npos) << r.output;
    }
  }
  // What is not there, or not whole, is refused with the reason and nothing is replayed.
  Exec("INSERT INTO clientes VALUES (999999, 'canário')", dst_);
  // A row that exists only in dst_ is inserted just before these cases; every case passes
  // --truncate, so if any of them replayed anything that row would be gone.
  const struct {
    std::string at;
    std::string options;
    const char* says;
  } refusals[] = {
      {s3 + "/20000101000000", remote_, "is not there"},
      {sftp + "/20000101000000", remote_, "is not there"},
      {s3, remote_, "is not there"},
      {sftp + "/x", "--sftp-key " + Quote(servers_["SFTP_KEY"]) + " --sftp-host-key " + servers_["SFTP_OTHER_HOST_KEY"],
       "not the pinned one"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.at);
    const Result r = Restore(c.at, "--truncate " + c.options);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // Finding the inserted row still there proves that none of the refused restores changed dst_.
  auto c = testing_support::MakeConnection(false, dst_);
  c->Open();
  EXPECT_EQ(restore::QueryValue(*c, "SELECT COUNT(*) FROM clientes WHERE id = 999999"), "1");
}

}  // namespace
}  // namespace restoretest
