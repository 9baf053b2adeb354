#pragma once
// How the copy engine reaches remote destinations: the S3 service and its credentials, and the
// SFTP login and the server's pinned host key. One set serves every destination of its kind.
#include <cstddef>
#include <string>

namespace copies {

struct S3Settings {
  std::string endpoint;  // http(s)://HOST[:PORT] of the service
  std::string region = "us-east-1";
  std::string accessKey;
  std::string secretFile;       // the secret key, read from an owner-only file at each use
  std::string caFile;           // a private CA for the endpoint's certificate; empty: the system's
  size_t partBytes = 8u << 20;  // files above go by multipart upload, in parts of this size
};

struct SftpSettings {
  std::string keyFile;  // the private key (ed25519) the login uses
  std::string hostKey;  // the server's host key, pinned: "SHA256:…" as ssh-keygen -lf prints it
};

struct RemoteSettings {
  S3Settings s3;
  SftpSettings sftp;
};

// True for the names of remote destinations (s3://, sftp://), which are not folders.
bool IsRemoteName(const std::string& name);

}  // namespace copies
