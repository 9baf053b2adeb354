// Copies to the remote destinations' test servers (remote-servers.sh): s3rver for S3, OpenSSH's
// sshd for SFTP, both on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "copies/CopyPass.h"
#include "copies/RemoteCall.h"
#include "copies/S3Address.h"
#include "copies/S3Client.h"
#include "copies/S3Destination.h"
#include "copies/SftpDestination.h"
#include "run/Retention.h"
#include "runfiles/CopyRecord.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "sealed/Keys.h"
#include "tests/support/RemoteServers.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kS3Key = "S3RVER";  // the service's one account
constexpr size_t kPart = 5u << 20;        // the smallest part S3 takes

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder at the SFTP server, its login's as the server's root folder is.
void MakeSftpFolder(const std::string& root, const std::string& path) {
  struct stat owner {};
  ASSERT_EQ(stat(root.c_str(), &owner), 0);
  fs::create_directories(path);
  for (fs::path p = path; p.string().size() > root.size(); p = p.parent_path())
    ASSERT_EQ(chown(p.c_str(), owner.st_uid, owner.st_gid), 0);
}

// A loopback relay to a server that cuts every connection once `limit` bytes have gone out
// through it, as a server that goes away mid-upload.
class CuttingRelay {
 public:
  CuttingRelay(unsigned serverPort, size_t limit) : serverPort_(serverPort), limit_(limit) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      throw std::runtime_error("relay: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CuttingRelay() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  unsigned Port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(serverPort_));
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Pump(client, server);
      close(server);
      close(client);
    }
  }
  void Pump(int client, int server) {
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 5000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (i == 0 && (sent_ += static_cast<size_t>(n)) > limit_) return;
        if (write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n) return;
      }
    }
  }

  unsigned serverPort_;
  size_t limit_;
  size_t sent_ = 0;
  int listener_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
};

std::string Sha(std::string_view bytes) {
  runfiles::Sha256 sha;
  sha.Update(bytes);
  return sha.FinishHex();
}

class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = testing_support::RemoteServers();
    root_ = testing_support::NewTempFolder("remote");
    chosen_ = root_ + "/backups";
    fs::create_directories(chosen_);
    secretFile_ = root_ + "/segredo";
    Write(secretFile_, std::string(kS3Key) + "\n");
    fs::permissions(secretFile_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    remote_.s3.endpoint = servers_["S3_ENDPOINT"];
    remote_.s3.accessKey = kS3Key;
    remote_.s3.secretFile = secretFile_;
    remote_.s3.partBytes = kPart;
    remote_.sftp.keyFile = servers_["SFTP_KEY"];
    remote_.sftp.hostKey = servers_["SFTP_HOST_KEY"];
    // Unique per test and per process, so a second run against the same servers starts clean.
    const std::string test = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                             fs::path(root_).filename().string();
    s3Name_ = "s3://copias/" + test;
    sftpFolder_ = servers_["SFTP_ROOT"] + "/" + test;
    sftpName_ = "sftp://" + servers_["SFTP_USER"] + "@127.0.0.1:" + servers_["SFTP_PORT"] + sftpFolder_;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A complete run with scripts of the given sizes, its bytes varied so that parts differ.
  std::string MakeRun(const std::string& name, std::vector<size_t> sizes) {
    const std::string path = chosen_ + "/" + name;
    fs::create_directories(path);
    runfiles::Manifest m;
    m.database = "loja";
    m.serverHost = "localhost";
    m.serverPort = 3306;
    m.status = runfiles::RunStatus::Complete;
    m.startedAt = m.endedAt = runfiles::IsoLocalTime(*run::RunFolderTime(name));
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string text(sizes[i], '\0');
      for (size_t j = 0; j < text.size(); ++j) text[j] = static_cast<char>('a' + (j * 7 + j / 4099 + i) % 26);
      runfiles::ManifestTable t;
      t.name = "t" + std::to_string(i);
      t.file = t.name + ".sql";
      t.bytes = text.size();
      t.sha256 = Sha(text);
      Write(path + "/" + t.file, text);
      m.tables.push_back(t);
    }
    runfiles::WriteManifest(path, m);
    return path;
  }

  copies::PassReport CopyTo(const std::string& destination, const std::string& run, const std::string& keyFile = "") {
    copies::CopySettings s;
    s.destinations = {destination};
    s.publicKeyFile = keyFile;
    s.remote = remote_;
    copies::QueueRun(s, chosen_, run);
    return copies::CopyQueued(chosen_, 24, stop_, runfiles::SystemClock(), copies::DestinationsFor(remote_));
  }

  std::string KeyFile() {
    const std::string path = root_ + "/dono.pub";
    Write(path, sealed::PublicKeyText(sealed::PrivateKey::Generate().Public()));
    return path;
  }

  std::map<std::string, std::string> servers_;
  std::string root_, chosen_, secretFile_, s3Name_, sftpFolder_, sftpName_;
  copies::RemoteSettings remote_;
  std::atomic<bool> stop_{false};
};

// Everything of a run as the destination gives it back, by stored name.
std::map<std::string, std::string> Fetched(copies::RemoteDestination& d, const std::string& run,
                                           const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names) {
    std::string bytes;
    if (d.Fetch(run, name, [&](std::string_view b) { bytes.append(b); })) files[name] = bytes;
  }
  return files;
}

TEST_F(Remote, a_run_arrives_whole_at_s3_and_sftp_plain_and_encrypted) {
  const std::string run = MakeRun("20240101080000", {kPart * 2 + 12345, 70000, 0});
  const std::string key = KeyFile();
  for (const std::string& destination : {s3Name_, sftpName_})
    for (const bool encrypted : {false, true}) {
      SCOPED_TRACE(destination + (encrypted ? " encrypted" : " plain"));
      const std::string name = destination + (encrypted ? "/cifrada" : "/aberta");
      if (destination == sftpName_)
        MakeSftpFolder(servers_["SFTP_ROOT"], sftpFolder_ + (encrypted ? "/cifrada" : "/aberta"));
      // The copy carries the manifest as it stands before the copy records itself in it.
      const std::string manifest = Slurp(runfiles::ManifestPath(run));
      const copies::PassReport report = CopyTo(name, run, encrypted ? key : "");
      ASSERT_EQ(report.outcomes.size(), 1u);
      ASSERT_EQ(report.outcomes[0].kind, copies::CopyOutcome::Kind::Whole) << report.outcomes[0].detail;
      const auto d = copies::OpenRemoteDestination(name, remote_);
      if (!encrypted) {
        const std::vector<std::string> names = {"t0.sql", "t1.sql", "t2.sql", runfiles::kManifestFileName};
        const auto files = Fetched(*d, "20240101080000", names);
        ASSERT_EQ(files.size(), 4u);
        for (const std::string& f : names)
          EXPECT_EQ(files.at(f), f == runfiles::kManifestFileName ? manifest : Slurp(run + "/" + f)) << f;
      } else {
        // Every stored file reads back as the plain record says, and none holds the rows.
        const auto record = Fetched(*d, "20240101080000", {runfiles::kCopyRecordFileName});
        ASSERT_EQ(record.size(), 1u);
        const runfiles::CopyRecord r = runfiles::ParseCopyRecord(record.begin()->second, "copia.json");
        ASSERT_EQ(r.files.size(), 4u);
        for (const runfiles::CopyRecordFile& f : r.files) {
          const auto stored = Fetched(*d, "20240101080000", {f.name});
          ASSERT_EQ(stored.size(), 1u) << f.name;
          EXPECT_EQ(stored.begin()->second.size(), f.bytes) << f.name;
          EXPECT_EQ(Sha(stored.begin()->second), f.sha256) << f.name;
          EXPECT_EQ(stored.begin()->second.find(Slurp(run + "/t1.sql").substr(0, 64)), std::string::npos);
        }
      }
      // A second copy finds every file there whole and sends only the manifest again.
      const copies::PassReport again = CopyTo(name + "/", run, encrypted ? key : "");
      ASSERT_EQ(again.outcomes.size(), 1u);
      EXPECT_EQ(again.outcomes[0].kind, copies::CopyOutcome::Kind::Whole) << again.outcomes[0].detail;
    }
  // At the SFTP server: the login's alone, no temporary file left.
  for (const auto& entry : fs::recursive_directory_iterator(sftpFolder_)) {
    if (entry.path().parent_path() == sftpFolder_) continue;  // the test's own folders
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(entry.status().permissions() & others, fs::perms::none) << entry.path();
  }
}

TEST_F(Remote, an_interrupted_multipart_upload_resumes_with_the_parts_not_yet_stored) {
  const std::string run = MakeRun("20240101090000", {kPart * 3 + 999});
  copies::CopyJob job;
  job.runFolder = run;
  copies::UploadNotes notes;
  int saves = 0;
  // Stopped once two parts are stored (the upload's start, then one save per part).
  notes.save = [&] {
    if (++saves == 3) stop_ = true;
  };
  copies::StoredFiles stored;
  {
    copies::S3Destination d(s3Name_, remote_.s3);
    d.KeepUploadNotesIn(&notes);
    EXPECT_THROW(copies::CopyRun(
                     job, d, stored, [] {}, stop_),
                 copies::CopyStopped);
  }
  ASSERT_EQ(notes.byFile.count("t0.sql"), 1u);
  EXPECT_EQ(stored.count("t0.sql"), 0u);  // not counted as copied
  stop_ = false;
  copies::S3Destination d(s3Name_, remote_.s3);
  d.KeepUploadNotesIn(&notes);
  const copies::CopyResult result = copies::CopyRun(
      job, d, stored, [] {}, stop_);
  EXPECT_EQ(d.BytesResumed(), 2 * kPart);
  EXPECT_EQ(result.filesSent, 2u);
  EXPECT_TRUE(notes.byFile.empty());
  const auto back = d.ReadBack("20240101090000", "t0.sql", false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sha256, Sha(Slurp(run + "/t0.sql")));
}

TEST_F(Remote, a_service_gone_mid_upload_is_waited_for_and_the_copy_resumes_from_the_queue) {
  const std::string run = MakeRun("20240101093000", {kPart * 2 + 777});
  const std::string endpoint = remote_.s3.endpoint;
  const unsigned port = static_cast<unsigned>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
  {
    CuttingRelay relay(port, kPart + kPart / 2);
    remote_.s3.endpoint = "http://127.0.0.1:" + std::to_string(relay.Port());
    const copies::PassReport report = CopyTo(s3Name_, run);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].kind, copies::CopyOutcome::Kind::Waiting) << report.outcomes[0].reason;
    EXPECT_TRUE(report.outcomes[0].result.filesSent == 0);
  }
  // The queue keeps the copy with its first part noted; the next pass sends the rest.
  const std::vector<copies::QueuedCopy> queue = copies::ReadQueue(chosen_);
  ASSERT_EQ(queue.size(), 1u);
  ASSERT_EQ(queue[0].uploads.count("t0.sql"), 1u);
  EXPECT_NE(queue[0].uploads.at("t0.sql").find("\"number\":1"), std::string::npos);
  remote_.s3.endpoint = endpoint;
  const copies::PassReport report =
      copies::CopyQueued(chosen_, 24, stop_, runfiles::SystemClock(), copies::DestinationsFor(remote_));
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_EQ(report.outcomes[0].kind, copies::CopyOutcome::Kind::Whole) << report.outcomes[0].detail;
  EXPECT_TRUE(copies::ReadQueue(chosen_).empty());
  const auto d = copies::OpenRemoteDestination(s3Name_, remote_);
  EXPECT_EQ(d->ReadBack("20240101093000", "t0.sql", false)->sha256, Sha(Slurp(run + "/t0.sql")));
}

TEST_F(Remote, refusals_are_clear_and_nothing_counts_as_copied) {
  const std::string run = MakeRun("20240101100000", {1000});
  const std::string otherKey = root_ + "/outra";
  Write(otherKey, "nada");
  struct Case {
    const char* name;
    std::function<void(copies::RemoteSettings&, std::string& destination)> change;
    copies::CopyOutcome::Kind kind;
    const char* says;
  };
  using Kind = copies::CopyOutcome::Kind;
  const std::vector<Case> cases = {
      {"unknown access key", [](auto& r, auto&) { r.s3.accessKey = "NINGUEM"; }, Kind::Failed,
       "does not know the access key"},
      {"unknown bucket", [](auto&, auto& d) { d = "s3://nao-existe/x"; }, Kind::Failed, "does not exist"},
      {"plain http to another machine", [](auto& r, auto&) { r.s3.endpoint = "http://10.1.2.3:9000"; }, Kind::Failed,
       "plain http to another machine"},
      {"service away", [](auto& r, auto&) { r.s3.endpoint = "http://127.0.0.1:9"; }, Kind::Waiting, "127.0.0.1"},
      {"secret readable by others",
       [](auto& r, auto&) { fs::permissions(r.s3.secretFile, fs::perms::others_read, fs::perm_options::add); },
       Kind::Failed, "secret key cannot be used"},
      {"another host key", [&](auto& r, auto& d) { r.sftp.hostKey = servers_["SFTP_OTHER_HOST_KEY"], d = sftpName_; },
       Kind::Failed, "not the pinned one"},
      {"no pinned host key", [&](auto& r, auto& d) { r.sftp.hostKey.clear(), d = sftpName_; }, Kind::Failed,
       "no host key pinned"},
      {"a key the server does not take", [&](auto& r, auto& d) { r.sftp.keyFile = otherKey, d = sftpName_; },
       Kind::Failed, "refused the login"},
      {"sftp server away",
       [&](auto&, auto& d) { d = "sftp://" + servers_["SFTP_USER"] + "@127.0.0.1:9" + sftpFolder_; }, Kind::Waiting,
       "127.0.0.1"},
      {"no such folder at the sftp server", [&](auto&, auto& d) { d = sftpName_ + "/nao-existe"; }, Kind::Failed,
       "is not there at the server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const copies::RemoteSettings saved = remote_;
    std::string destination = s3Name_;
    c.change(remote_, destination);
    const copies::PassReport report = CopyTo(destination, run);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].kind, c.kind) << report.outcomes[0].detail;
    EXPECT_NE(report.outcomes[0].detail.find(c.says), std::string::npos) << report.outcomes[0].detail;
    EXPECT_EQ(report.outcomes[0].result.filesSent, 0u);
    // The run's own files are as they were; the manifest records only the failed attempt.
    EXPECT_EQ(Slurp(run + "/t0.sql").size(), 1000u);
    EXPECT_EQ(runfiles::ReadManifest(run).tables.size(), 1u);
    fs::remove(chosen_ + "/.tarvix-copias.json");
    remote_ = saved;
    Write(remote_.s3.secretFile, std::string(kS3Key) + "\n");
    fs::permissions(remote_.s3.secretFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }
}

// curl signs a request that carries our headers as the S3 documentation's example says
// (GET Object, 20130524, examplebucket).
TEST_F(Remote, signing_matches_the_documented_example) {
  copies::CurlEasy easy = copies::NewCurl();
  CURL* c = easy.get();
  copies::SignS3(c, "us-east-1", "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
  // Sent to the local service, which refuses it: only what went out matters.
  const std::string endpoint = servers_["S3_ENDPOINT"];
  const std::string connectTo = "examplebucket.s3.amazonaws.com:80:" + endpoint.substr(endpoint.find("//") + 2);
  curl_slist* to = curl_slist_append(nullptr, connectTo.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, to);
  std::string sent;
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sent);
  curl_easy_setopt(
      c, CURLOPT_DEBUGFUNCTION, +[](CURL*, curl_infotype type, char* data, size_t size, void* out) {
        if (type == CURLINFO_HEADER_OUT) static_cast<std::string*>(out)->append(data, size);
        return 0;
      });
  copies::CallSpec spec;
  spec.url = "http://examplebucket.s3.amazonaws.com/test.txt";
  spec.headers = copies::S3Headers("", "20130524T000000Z");
  spec.headers.push_back("Range: bytes=0-9");
  copies::Perform(c, spec);
  curl_slist_free_all(to);
  EXPECT_NE(sent.find("Authorization: AWS4-HMAC-SHA256 "
                      "Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                      "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
                      "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            std::string::npos);
}

TEST(RemoteNames, addresses_parse_or_are_refused) {
  struct Case {
    const char* text;
    bool valid;
    const char* url;  // of run "R", file "estrutura/a b.sql"
  };
  const Case s3[] = {
      {"s3://copias", true, "copias R/estrutura/a%20b.sql"},
      {"s3://copias/loja/matriz/", true, "copias loja/matriz/R/estrutura/a%20b.sql"},
      {"s3://Copias/x", false, ""},
      {"s3://ab", false, ""},
      {"s3://copias//x", false, ""},
      {"http://copias/x", false, ""},
  };
  for (const Case& c : s3) {
    SCOPED_TRACE(c.text);
    if (!c.valid) {
      EXPECT_THROW(copies::ParseS3Address(c.text), std::invalid_argument);
      continue;
    }
    const copies::S3Address a = copies::ParseS3Address(c.text);
    EXPECT_EQ(a.bucket + " " + copies::EncodeS3Key(a.Key("R", "estrutura/a b.sql")), c.url);
  }
  const Case sftp[] = {
      {"sftp://ana@nas.local/backups/", true, "sftp://ana@nas.local:22/backups/R/estrutura/a%20b.sql"},
      {"sftp://ana@10.0.0.2:2222/srv/c%", true, "sftp://ana@10.0.0.2:2222/srv/c%25/R/estrutura/a%20b.sql"},
      {"sftp://nas.local/backups", false, ""},
      {"sftp://ana@nas.local", false, ""},
      {"sftp://ana@nas.local:0/x", false, ""},
      {"sftp://ana@nas.local/~/x", false, ""},
      {"sftp://ana@nas.local/a b", false, ""},
  };
  for (const Case& c : sftp) {
    SCOPED_TRACE(c.text);
    if (!c.valid) {
      EXPECT_THROW(copies::ParseSftpAddress(c.text), std::invalid_argument);
      continue;
    }
    EXPECT_EQ(copies::ParseSftpAddress(c.text).Url("R", "estrutura/a b.sql"), c.url);
  }
  EXPECT_EQ(copies::PinnedHostKey("SHA256:DNB6doiPa3X2LZ3QXC/ncOveS1YTQIJPkWJB5753fMg"),
            "DNB6doiPa3X2LZ3QXC/ncOveS1YTQIJPkWJB5753fMg");
  EXPECT_EQ(copies::PinnedHostKey("DNB6doiPa3X2LZ3QXC/ncOveS1YTQIJPkWJB5753fMg="),
            "DNB6doiPa3X2LZ3QXC/ncOveS1YTQIJPkWJB5753fMg");
  for (const char* bad : {"MD5:aa:bb", "SHA256:short", "ssh-ed25519 AAAAC3Nza"})
    EXPECT_THROW(copies::PinnedHostKey(bad), std::invalid_argument) << bad;
}

}  // namespace
