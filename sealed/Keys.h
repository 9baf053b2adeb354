#pragma once
// The owner's key pair for encrypted copies: X25519 keys kept as short text files. The private
// key file is also its paper recovery sheet: typed back into a file, it opens the copies again.
//
//   Tarvix Backup private key            Tarvix Backup public key
//   key id: 0123456789abcdef             key id: 0123456789abcdef
//   a1b2 c3d4 ... (2 lines of 8 groups)  ...
//
// The key id (first 8 bytes of BLAKE2b-128 of the public key) is checked when a file is read,
// so a mistyped key is named as such, and stands in every encrypted file's header.
#include <array>
#include <string>

namespace sealed {

inline constexpr size_t kKeyBytes = 32;

struct PublicKey {
  std::array<unsigned char, kKeyBytes> bytes{};
  // 16 lower-case hexadecimal digits.
  std::string Id() const;
};

class PrivateKey {
 public:
  PrivateKey() = default;
  ~PrivateKey();  // wipes the secret
  PrivateKey(const PrivateKey& other) = default;
  PrivateKey& operator=(const PrivateKey& other) = default;

  // A fresh random key pair.
  static PrivateKey Generate();
  // The key pair of these 32 secret bytes.
  static PrivateKey FromSecret(const std::array<unsigned char, kKeyBytes>& secret);

  const PublicKey& Public() const { return public_; }
  const std::array<unsigned char, kKeyBytes>& Secret() const { return secret_; }

 private:
  PublicKey public_;
  std::array<unsigned char, kKeyBytes> secret_{};
};

// The key files' texts (lines end with "\n").
std::string PublicKeyText(const PublicKey& key);
std::string PrivateKeyText(const PrivateKey& key);

// Read from the texts above; throw std::runtime_error starting with sourceName for a text of
// another kind, a wrong length, a bad digit, or a key id that does not match the key.
PublicKey ParsePublicKey(const std::string& text, const std::string& sourceName);
PrivateKey ParsePrivateKey(const std::string& text, const std::string& sourceName);

// The same from files (UTF-8 paths); a file that cannot be read throws naming it.
PublicKey ReadPublicKeyFile(const std::string& path);
PrivateKey ReadPrivateKeyFile(const std::string& path);

// Fails loudly when libsodium cannot start (no randomness): nothing may be encrypted then.
void StartSodium();

}  // namespace sealed
