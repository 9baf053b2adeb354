/*
 * Provides SHA-1 and SHA-256 hashing and RSA-OAEP encryption with SHA-1 through OpenSSL's EVP
 * calls. Hasher keeps the chosen digest and one context in its State. Update may be called any
 * number of times, and Finish returns the digest and starts the context again, so one Hasher can
 * hash several texts in turn. Every OpenSSL failure is thrown as CryptoError.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace platform::crypto {

struct Hasher::State {
  const EVP_MD* md = nullptr;
  // The context is freed with State. A null from EVP_MD_CTX_new is caught by the constructor's
  // check.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
  // Any kind other than kSha1 gives SHA-256.
  state_->md = kind == HashKind::kSha1 ? EVP_sha1() : EVP_sha256();
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), state_->md, nullptr) != 1)
    throw CryptoError("the hash cannot start");
}

Hasher::~Hasher() = default;

void Hasher::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) throw CryptoError("hashing failed");
}

std::string Hasher::Finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Starting the context again right after the final step is what lets the next Update begin a
  // fresh hash.
  if (EVP_DigestFinal_ex(state_->context.get(), out, &n) != 1 ||
      EVP_DigestInit_ex(state_->context.get(), state_->md, nullptr) != 1)
    throw CryptoError("hashing failed");
  // n is the digest length: 20 bytes for SHA-1, 32 for SHA-256.
  return std::string(reinterpret_cast<char*>(out), n);
}

// Hashing a and then b gives the digest of their concatenation.
std::string Digest(HashKind kind, std::string_view a, std::string_view b) {
  Hasher h(kind);
  h.Update(a);
  h.Update(b);
  return h.Finish();
}

std::string RsaOaepSha1Encrypt(std::string_view pemPublicKey, std::string_view plain) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pemPublicKey.data(), static_cast<int>(pemPublicKey.size())), BIO_free);
  if (!bio) throw CryptoError("out of memory");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  if (!key) throw CryptoError("the server's public key cannot be read");
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1)
    throw CryptoError("the key is not an RSA key");
  size_t size = 0;
  auto in = reinterpret_cast<const unsigned char*>(plain.data());
  // This first call, with no output buffer, only asks for the size, which is the key's modulus
  // length: 256 bytes for a 2048-bit key.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, plain.size()) != 1) throw CryptoError("bad key size");
  std::string out(size, '\0');
  // OAEP with SHA-1 takes at most the modulus length minus 42 bytes of plain text, which is 214
  // for a 2048-bit key. Longer text fails here.
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in, plain.size()) != 1)
    throw CryptoError("the password is too long for the key");
  out.resize(size);
  return out;
}

}  // namespace platform::crypto
