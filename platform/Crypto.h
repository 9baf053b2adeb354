#pragma once
// The hashes and the public-key encryption the login methods need, from the system's own
// library: OpenSSL on Linux, CNG (bcrypt.dll) on Windows. Failures throw CryptoError with
// the reason alone, for the caller to say what it was doing.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::crypto {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class HashKind { kSha1, kSha256 };

// A running hash: Update() any number of times, then Finish() gives the raw digest and starts over.
class Hasher {
 public:
  explicit Hasher(HashKind kind);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Update(std::string_view bytes);
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of a and b one after the other.
std::string Digest(HashKind kind, std::string_view a, std::string_view b = {});

// RSA encryption with OAEP padding (SHA-1, MGF1 with SHA-1, no label) under a PEM public key
// ("-----BEGIN PUBLIC KEY-----", SubjectPublicKeyInfo).
std::string RsaOaepSha1Encrypt(std::string_view pemPublicKey, std::string_view plain);

}  // namespace platform::crypto
