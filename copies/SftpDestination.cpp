/*
 * Copies runs to an SFTP server through libcurl, logging in only by private key and only to a
 * server whose host key matches the pinned SHA-256 fingerprint. An SftpWriter writes each file
 * under a .tmp name on the uploader_ connection through the multi handle. Commit then removes any
 * older file and renames the temporary one on the requests_ connection, which Fetch also uses.
 * Every call builds its URLs and server paths from the parsed address.
 */
#include "copies/SftpDestination.h"

#include <filesystem>
#include <stdexcept>

#include "copies/UrlEncoding.h"
#include "platform/NativePath.h"

namespace copies {
namespace {

constexpr const char* kScheme = "sftp://";
constexpr const char* kTemporarySuffix = ".tmp";
// New files and folders are created readable and writable only by the login's owner.
constexpr long kFilePermissions = 0600;
constexpr long kFolderPermissions = 0700;
constexpr size_t kSha256Base64Length = 43;  // 32 bytes, unpadded

// A path as libcurl's SFTP commands take it: quoted, with \ and " escaped.
std::string Quoted(const std::string& path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct ListFreer {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string SftpAddress::Url(const std::string& run, const std::string& file) const {
  std::string url = std::string(kScheme) + UrlEncoded(user, false) + "@" + host + ":" + std::to_string(port) +
                    UrlEncoded(path, true) + "/";
  if (!run.empty()) url += UrlEncoded(run, false) + "/";
  if (!file.empty()) url += UrlEncoded(file, true);  // "estrutura/…" names a subfolder
  return url;
}

std::string SftpAddress::ServerPath(const std::string& run, const std::string& file) const {
  // Unencoded, for SFTP commands; an empty path gives "/R/F" from the server's root.
  return path + "/" + run + "/" + file;
}

SftpAddress ParseSftpAddress(const std::string& name) {
  const auto bad = [&](const std::string& why) {
    return std::invalid_argument("'" + name + "': " + why + " (give sftp://USER@HOST[:PORT]/PATH)");
  };
  if (name.rfind(kScheme, 0) != 0) throw bad("not an SFTP address");
  // Any byte up to space, and DEL, is refused anywhere in the name before anything is split.
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) throw bad("a space or control character");
  const std::string rest = name.substr(std::string(kScheme).size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) throw bad("no path");
  const std::string authority = rest.substr(0, slash);
  const size_t at = authority.rfind('@');
  if (at == std::string::npos || at == 0) throw bad("no user");
  SftpAddress a;
  a.user = authority.substr(0, at);
  std::string hostPort = authority.substr(at + 1);
  // A colon is read as the port separator only when the host part holds no ']'; otherwise no port
  // is split off.
  if (const size_t colon = hostPort.rfind(':'); colon != std::string::npos && hostPort.find(']') == std::string::npos) {
    const std::string port = hostPort.substr(colon + 1);
    hostPort.resize(colon);
    try {
      size_t used = 0;
      // used must cover the whole text, so "22x" and "" fail, as does any number outside 1 to
      // 65535; each failure gives the same message.
      const int p = std::stoi(port, &used);
      if (used != port.size() || p < 1 || p > 65535) throw std::out_of_range(port);
      a.port = static_cast<unsigned>(p);
    } catch (const std::exception&) {
      throw bad("the port '" + port + "' is not a number from 1 to 65535");
    }
  }
  if (hostPort.empty()) throw bad("no host");
  a.host = hostPort;
  a.path = rest.substr(slash);
  while (a.path.size() > 1 && a.path.back() == '/') a.path.pop_back();
  if (a.path == "/") a.path.clear();
  if (a.path.find("/~") == 0) throw bad("the path must be absolute on the server, not below ~");
  if (a.path.find("//") != std::string::npos) throw bad("an empty part (//) in the path");
  return a;
}

std::string PinnedHostKey(const std::string& text) {
  // A "SHA256:" prefix and base64 padding are removed, leaving the 43 characters that
  // CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256 compares against.
  std::string key = text.rfind("SHA256:", 0) == 0 ? text.substr(7) : text;
  while (!key.empty() && key.back() == '=') key.pop_back();
  bool base64 = key.size() == kSha256Base64Length;
  for (const char c : key)
    base64 =
        base64 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/');
  if (!base64)
    throw std::invalid_argument(
        "the pinned host key must be the server's SHA-256 fingerprint as ssh-keygen -lf shows it "
        "(SHA256: and 43 characters), not '" +
        text + "'");
  return key;
}

SftpDestination::SftpDestination(std::string name, const SftpSettings& settings)
    : name_(std::move(name)), settings_(settings) {
  try {
    // Errors in the name and host key are raised as invalid_argument inside the try and leave as
    // DestinationError with the name in front.
    address_ = ParseSftpAddress(name_);
    if (settings_.hostKey.empty())
      throw std::invalid_argument(
          "no host key pinned for the SFTP server ([COPIAS] SFTP_CHAVE_SERVIDOR, --sftp-host-key): a server is never "
          "trusted on first sight; take its fingerprint with ssh-keygen -lf on the server's host key");
    pinned_ = PinnedHostKey(settings_.hostKey);
  } catch (const std::invalid_argument& e) {
    throw DestinationError(name_ + ": " + e.what());
  }
  if (settings_.keyFile.empty())
    throw DestinationError(name_ + ": no private key for the SFTP login ([COPIAS] SFTP_CHAVE, --sftp-key)");
  std::error_code ec;
  // The key file is only checked to be a regular file here; libcurl reads it when a connection
  // logs in.
  if (!std::filesystem::is_regular_file(platform::NativePath(settings_.keyFile), ec))
    throw DestinationError(name_ + ": the SFTP private key \"" + settings_.keyFile + "\" is not a readable file");
  // Writes go through uploader_ and the multi handle, while reads and renames run on their own
  // handle, requests_.
  multi_ = NewCurlMulti();
  uploader_ = Connection();
  requests_ = Connection();
}

CurlEasy SftpDestination::Connection() const {
  CurlEasy easy = NewCurl();
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "sftp");
  // Public-key login only, and every connection built here checks the pinned fingerprint,
  // CheckReachable's included.
  curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
  curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, settings_.keyFile.c_str());
  curl_easy_setopt(c, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, pinned_.c_str());
  curl_easy_setopt(c, CURLOPT_NEW_FILE_PERMS, kFilePermissions);
  curl_easy_setopt(c, CURLOPT_NEW_DIRECTORY_PERMS, kFolderPermissions);
  return easy;
}

void SftpDestination::Fail(const std::string& what, CURLcode code, const std::string& error) const {
  std::string detail = error;
  switch (code) {
    // Four curl codes get plain explanations; any other keeps libcurl's error text. IsUnreachable
    // sets the error's second argument.
    case CURLE_PEER_FAILED_VERIFICATION:
      detail = "the server's host key is not the pinned one (" + settings_.hostKey +
               "): refused; if the server's key really changed, pin its new fingerprint (" + error + ")";
      break;
    case CURLE_LOGIN_DENIED:
      detail = "the server refused the login of " + address_.user + " with the key \"" + settings_.keyFile + "\" (" +
               error + ")";
      break;
    case CURLE_REMOTE_DISK_FULL:
      detail = "the server's disk is full (" + error + ")";
      break;
    case CURLE_REMOTE_ACCESS_DENIED:
      detail = "the server denied access (" + error + ")";
      break;
    default:
      break;
  }
#ifdef _WIN32
  // libssh2 1.10 over CNG offers a server only ssh-rsa and ssh-dss host keys, which current
  // OpenSSH servers no longer take.
  if (error.find("exchange encryption keys") != std::string::npos)
    detail +=
        "; on Windows this program's SSH library knows only ssh-rsa and ssh-dss host keys, which the server "
        "does not offer: use an S3 destination or a folder from Windows";
#endif
  throw DestinationError(name_ + ": " + what + ": " + detail, IsUnreachable(code));
}

void SftpDestination::CheckReachable() const {
  CurlEasy easy = Connection();
  // A fresh connection lists only the names in the destination folder and discards them; only
  // whether the call succeeds counts.
  curl_easy_setopt(easy.get(), CURLOPT_DIRLISTONLY, 1L);
  CallSpec spec;
  spec.url = address_.Url();
  spec.sink = [](std::string_view) {};
  const CallResult r = Perform(easy.get(), spec);
  if (r.code == CURLE_REMOTE_FILE_NOT_FOUND)
    throw DestinationError(name_ + ": the folder " + (address_.path.empty() ? "/" : address_.path) +
                           " is not there at the server");
  if (r.code != CURLE_OK) Fail("cannot reach the server", r.code, r.error);
}

// Writes go to FILE.tmp until Commit renames it, and ReadBack(temporary) reads that name.
std::string SftpDestination::TemporaryName(const std::string& file) const { return file + kTemporarySuffix; }

namespace {

class SftpWriter final : public DestinationWriter {
 public:
  SftpWriter(CURLM* multi, CURL* easy, const std::string& url, const std::string& what) : url_(url) {
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    // Missing folders, the run's and any named within the file, are created as the file is
    // written.
    curl_easy_setopt(easy, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
    upload_.emplace(multi, easy, what);
  }
  void Write(std::string_view bytes) override { upload_->Write(bytes); }
  void Close() override { upload_->Finish(); }

 private:
  std::string url_;
  std::optional<PushUpload> upload_;
};

}  // namespace

std::unique_ptr<DestinationWriter> SftpDestination::Create(const std::string& run, const std::string& file) {
  // Every writer reuses the one uploader_ handle, pointed at the file's .tmp name.
  return std::make_unique<SftpWriter>(multi_.get(), uploader_.get(), address_.Url(run, TemporaryName(file)),
                                      name_ + ": cannot write " + run + "/" + file);
}

bool SftpDestination::Fetch(const std::string& run, const std::string& file,
                            const std::function<void(std::string_view)>& sink) {
  CallSpec spec;
  spec.url = address_.Url(run, file);
  spec.sink = sink;
  // requests_ may still carry Commit's options, so NOBODY and QUOTE are cleared to make this a
  // plain download.
  curl_easy_setopt(requests_.get(), CURLOPT_NOBODY, 0L);
  curl_easy_setopt(requests_.get(), CURLOPT_QUOTE, nullptr);
  const CallResult r = Perform(requests_.get(), spec);
  if (r.code == CURLE_REMOTE_FILE_NOT_FOUND) return false;
  if (r.code != CURLE_OK) Fail("cannot read " + run + "/" + file, r.code, r.error);
  return true;
}

void SftpDestination::Commit(const std::string& run, const std::string& file) {
  // SFTP's rename does not replace: an older file of the name goes first ('*': it may be absent).
  const std::string target = address_.ServerPath(run, file);
  // For target /srv/R/F the list holds *rm "/srv/R/F", then rename "/srv/R/F.tmp" "/srv/R/F".
  std::unique_ptr<curl_slist, ListFreer> commands(curl_slist_append(nullptr, ("*rm " + Quoted(target)).c_str()));
  curl_slist* grown =
      curl_slist_append(commands.get(), ("rename " + Quoted(target + kTemporarySuffix) + " " + Quoted(target)).c_str());
  if (!grown) throw std::bad_alloc();
  CallSpec spec;
  spec.url = address_.Url(run);
  // With NOBODY the call on the run folder only runs the quoted commands and transfers nothing.
  curl_easy_setopt(requests_.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(requests_.get(), CURLOPT_QUOTE, commands.get());
  const CallResult r = Perform(requests_.get(), spec);
  // Both options are cleared before any throw, so the next use of requests_ starts without them.
  curl_easy_setopt(requests_.get(), CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(requests_.get(), CURLOPT_NOBODY, 0L);
  if (r.code != CURLE_OK) Fail("cannot rename " + run + "/" + file + kTemporarySuffix, r.code, r.error);
}

// Returns an empty result without contacting the server.
run::RetentionResult SftpDestination::KeepNewest(const std::string&, int, const runfiles::Clock&) { return {}; }

}  // namespace copies
