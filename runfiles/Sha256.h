#pragma once

// SHA-256 of files and byte runs, as lower-case hexadecimal. The one place that knows which
// library computes it (OpenSSL's EVP here), so that another platform can supply its own.

#include <memory>
#include <string>
#include <string_view>

namespace runfiles {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given so far, as 64 lower-case hexadecimal digits; the object
  // starts over afterwards.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of a file (UTF-8 path), read in blocks so memory does not depend on its size.
// Throws std::runtime_error naming the file and the system's reason.
std::string Sha256OfFile(const std::string& path);

}  // namespace runfiles
