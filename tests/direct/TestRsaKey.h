#pragma once
// The RSA key pair that plays the server's in tests of the full caching_sha2_password exchange.
// On Linux OpenSSL makes it and decrypts with it. Windows tests run under wine, whose CNG (wine 8)
// has no RSA-OAEP: there the round trip is not available and its tests skip, saying why; the
// client's encryption goes through the same interface (platform/Crypto.h) on both systems, so
// Linux covers it.
#include <memory>
#include <string>
#include <string_view>

namespace direct_test {

class TestRsaKey {
 public:
  // Why the round trip cannot run on this system; empty where it can.
  static std::string Unavailable();
  // One fixed 2048-bit key for the whole test process.
  static const TestRsaKey& Shared();

  ~TestRsaKey();
  // The public key as PEM (SubjectPublicKeyInfo), as the server sends it.
  std::string Pem() const;
  // RSA-OAEP (SHA-1) decryption; throws std::runtime_error when the cipher text is not ours.
  std::string Decrypt(std::string_view cipher) const;

 private:
  TestRsaKey();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace direct_test
