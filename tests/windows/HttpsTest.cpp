// The Windows build's libcurl: TLS from Schannel, SFTP through libssh2 over CNG. A request to a
// local HTTPS server (https-server.sh) goes through when its certificate checks against the
// CA file given and names the host, and is refused otherwise. With a CA file libcurl checks the
// name itself, by DNS entries only (this release matches no IP entry): hence "localhost".
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libssh2.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run the tests through ctest");
  return value;
}

std::string Port() {
  std::ifstream file(Environment("TARVIX_TEST_HTTPS") + "/port");
  std::string port;
  if (!(file >> port)) throw std::runtime_error("the HTTPS server wrote no port");
  return port;
}

struct EasyFreer {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct Reply {
  CURLcode code;
  long status;
  std::string body;
  std::string error;
};

struct ListFreer {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A GET of https://HOST:PORT/, HOST taken to mean 127.0.0.1 whatever the machine's resolver says.
Reply Get(const std::string& host, const std::string& caFile) {
  std::unique_ptr<CURL, EasyFreer> easy(curl_easy_init());
  if (!easy) throw std::runtime_error("curl_easy_init failed");
  Reply reply{};
  char error[CURL_ERROR_SIZE] = {};
  const std::string port = Port();
  std::unique_ptr<curl_slist, ListFreer> resolve(
      curl_slist_append(nullptr, (host + ":" + port + ":127.0.0.1").c_str()));
  curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(easy.get(), CURLOPT_URL, ("https://" + host + ":" + port + "/").c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 30L);
  // The test CA publishes no revocation list.
  curl_easy_setopt(easy.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  if (!caFile.empty()) curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str());
  reply.code = curl_easy_perform(easy.get());
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.error = error;
  return reply;
}

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK); }
  static void TearDownTestSuite() { curl_global_cleanup(); }
};

TEST_F(Https, the_build_has_schannel_and_libssh2) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_NE(std::string_view(info->ssl_version).find("Schannel"), std::string_view::npos) << info->ssl_version;
  ASSERT_NE(info->libssh_version, nullptr);
  EXPECT_NE(std::string_view(info->libssh_version).find("libssh2"), std::string_view::npos) << info->libssh_version;
  for (const std::string_view wanted : {"https", "sftp", "scp", "smtps"}) {
    bool found = false;
    for (const char* const* p = info->protocols; *p; ++p) found = found || wanted == *p;
    EXPECT_TRUE(found) << wanted;
  }
  EXPECT_NE(libssh2_version(0), nullptr);
}

TEST_F(Https, a_certificate_that_checks_against_the_ca_file_is_accepted) {
  const Reply r = Get("localhost", Environment("TARVIX_TEST_CERTIFICATES") + "/root.pem");
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "tarvix https test\n");
}

TEST_F(Https, a_certificate_that_does_not_check_is_refused) {
  const std::string certificates = Environment("TARVIX_TEST_CERTIFICATES");
  struct Case {
    const char* name;
    std::string host;
    std::string caFile;
  };
  const Case cases[] = {
      {"another CA", "localhost", certificates + "/other.pem"},
      {"another name", "tarvix.test", certificates + "/root.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = Get(c.host, c.caFile);
    EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.code) << ": " << r.error;
    EXPECT_TRUE(r.body.empty());
  }
}

}  // namespace
