// MariaDB's ed25519 login signature, checked against libsodium's own signing (for 32-byte
// passwords, which expand exactly like a seed) and its verification (for any password).
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "access/direct/Ed25519.h"

namespace db::direct {
namespace {

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The public key of a password: the clamped first half of its SHA-512 times the base point.
std::string PublicKey(std::string_view password) {
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, Bytes(password), password.size());
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  EXPECT_EQ(crypto_scalarmult_ed25519_base(key, hash), 0);  // clamps, as the server does
  return std::string(reinterpret_cast<char*>(key), sizeof key);
}

struct SignCase {
  const char* name;
  std::string password;
  std::string message;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class Ed25519 : public ::testing::TestWithParam<SignCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_P(Ed25519, SignatureVerifiesUnderThePasswordsKey) {
  const SignCase& c = GetParam();
  const std::string signature = Ed25519Sign(c.password, c.message);
  ASSERT_EQ(signature.size(), size_t{crypto_sign_BYTES});
  const std::string key = PublicKey(c.password);
  EXPECT_EQ(crypto_sign_verify_detached(Bytes(signature), Bytes(c.message), c.message.size(), Bytes(key)), 0);
  // Any other message or password fails.
  EXPECT_NE(Ed25519Sign(c.password + "x", c.message), signature);
  const std::string other = c.message + "!";
  EXPECT_NE(crypto_sign_verify_detached(Bytes(signature), Bytes(other), other.size(), Bytes(key)), 0);
}

const SignCase kCases[] = {
    {"EmptyPassword", "", std::string(32, '\x01')},
    {"Ascii", "s3cret", "0123456789abcdef0123456789abcdef"},
    {"NonceWithZeroBytes", "s3cret", std::string("\0\xff\0\x10", 4) + std::string(27, '\x80') + '\0'},
    {"LongUtf8", "p\xc3\xa4ss w\xc3\xb6rd " + std::string(200, 'z'), std::string(32, '\xa5')},
    {"SeedSizedPassword", "abcdefghijklmnopqrstuvwxyz012345", std::string(32, '\x42')},
    {"SeedSizedPasswordEmptyMessage", std::string(32, '\0'), ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Ed25519, ::testing::ValuesIn(kCases), [](const auto& info) { return info.param.name; });

TEST(Ed25519Seed, ThirtyTwoBytePasswordsSignAsTheirSeed) {
  ASSERT_GE(sodium_init(), 0);
  for (const SignCase& c : kCases) {
    if (c.password.size() != crypto_sign_SEEDBYTES) continue;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], expected[crypto_sign_BYTES];
    ASSERT_EQ(crypto_sign_seed_keypair(pk, sk, Bytes(c.password)), 0);
    ASSERT_EQ(crypto_sign_detached(expected, nullptr, Bytes(c.message), c.message.size(), sk), 0);
    EXPECT_EQ(Ed25519Sign(c.password, c.message), std::string(reinterpret_cast<char*>(expected), sizeof expected))
        << c.name;
  }
}

}  // namespace
}  // namespace db::direct
