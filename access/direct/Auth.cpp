/*
 * Builds the password proofs the login sends. Two are challenge scrambles: SHA-1 for the native
 * method and SHA-256 for caching_sha2. The third is used when the server reads the password itself
 * without TLS: the password is XORed with the nonce and then RSA-OAEP encrypted under the server's
 * key. Crypto failures come out as MySQLError(CR_UNKNOWN_ERROR).
 */
#include "access/direct/Auth.h"

#include "access/MySQLError.h"
#include "platform/Crypto.h"

namespace db::direct {
namespace {

using platform::crypto::HashKind;

std::string PasswordDigest(HashKind kind, std::string_view a, std::string_view b = {}) {
  try {
    return platform::crypto::Digest(kind, a, b);
  } catch (const platform::crypto::CryptoError&) {
    throw MySQLError(CR_UNKNOWN_ERROR, "Hashing the password failed");
  }
}

std::string Xor(std::string a, std::string_view b) {
  // b must be at least as long as a; both callers pass two digests of the same kind, which have
  // the same length.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

}  // namespace

std::string NativePasswordScramble(std::string_view password, std::string_view nonce) {
  // An empty password sends an empty response rather than a scramble.
  if (password.empty()) return {};
  std::string stage1 = PasswordDigest(HashKind::kSha1, password);
  std::string stage2 = PasswordDigest(HashKind::kSha1, stage1);
  // The two scrambles put the nonce and stage2 into the final hash in opposite orders.
  return Xor(stage1, PasswordDigest(HashKind::kSha1, nonce, stage2));
}

std::string CachingSha2Scramble(std::string_view password, std::string_view nonce) {
  if (password.empty()) return {};
  std::string stage1 = PasswordDigest(HashKind::kSha256, password);
  std::string stage2 = PasswordDigest(HashKind::kSha256, stage1);
  return Xor(stage1, PasswordDigest(HashKind::kSha256, stage2, nonce));
}

std::string XorPasswordWithNonce(std::string_view password, std::string_view nonce) {
  std::string plain(password);
  // The terminating zero byte is XORed too, so the password "ab" yields three bytes.
  plain.push_back('\0');
  // With an empty nonce the bytes stay unmasked.
  if (!nonce.empty())
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(plain[i] ^ nonce[i % nonce.size()]);
  return plain;
}

std::string RsaEncryptPassword(std::string_view password, std::string_view nonce, std::string_view pemPublicKey) {
  try {
    return platform::crypto::RsaOaepSha1Encrypt(pemPublicKey, XorPasswordWithNonce(password, nonce));
  } catch (const platform::crypto::CryptoError& e) {
    throw MySQLError(CR_UNKNOWN_ERROR, std::string("RSA encryption of the password failed: ") + e.what());
  }
}

}  // namespace db::direct
