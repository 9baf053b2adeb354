#pragma once
// An SFTP destination, sftp://USER@HOST[:PORT]/PATH: run R's file F becomes PATH/R/F, written as
// F.tmp, read back and renamed. The login is by private key only, and the server must show the
// host key pinned in the settings: a server with another key is refused, never trusted on first
// sight. Files and folders made there are the login's alone (0600, 0700).
#include "copies/RemoteCall.h"
#include "copies/RemoteDestination.h"

namespace copies {

struct SftpAddress {
  std::string user;
  std::string host;
  unsigned port = 22;
  std::string path;  // absolute, without a trailing slash ("" for the root)

  // The address of a file (file empty: of the folder) below the path, for libcurl.
  std::string Url(const std::string& run = "", const std::string& file = "") const;
  // The path on the server, for commands.
  std::string ServerPath(const std::string& run, const std::string& file) const;
};

// Throws std::invalid_argument unless name is sftp://USER@HOST[:PORT]/PATH.
SftpAddress ParseSftpAddress(const std::string& name);

// "SHA256:…" as ssh-keygen -lf prints it, or its base64 alone, as libcurl compares it; throws
// std::invalid_argument for anything else.
std::string PinnedHostKey(const std::string& text);

class SftpDestination final : public RemoteDestination {
 public:
  SftpDestination(std::string name, const SftpSettings& settings);

  const std::string& Name() const override { return name_; }
  void CheckReachable() const override;
  void PrepareRun(const std::string&) override {}
  std::unique_ptr<DestinationWriter> Create(const std::string& run, const std::string& file) override;
  void Commit(const std::string& run, const std::string& file) override;
  run::RetentionResult KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) override;
  bool Fetch(const std::string& run, const std::string& file,
             const std::function<void(std::string_view)>& sink) override;

 protected:
  std::string TemporaryName(const std::string& file) const override;

 private:
  // A handle with the login and the pinned key.
  CurlEasy Connection() const;
  [[noreturn]] void Fail(const std::string& what, CURLcode code, const std::string& error) const;

  std::string name_;
  SftpSettings settings_;
  SftpAddress address_;
  std::string pinned_;
  CurlMulti multi_;  // uploads one after another on one connection
  CurlEasy uploader_;
  CurlEasy requests_;  // reads and commands on another
};

}  // namespace copies
