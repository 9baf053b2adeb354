#include "tests/direct/TestRsaKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace direct_test {

struct TestRsaKey::State {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(2048), EVP_PKEY_free};
};

std::string TestRsaKey::Unavailable() { return {}; }

const TestRsaKey& TestRsaKey::Shared() {
  static const TestRsaKey key;
  return key;
}

TestRsaKey::TestRsaKey() : state_(std::make_unique<State>()) {
  if (!state_->key) throw std::runtime_error("cannot make an RSA key");
}

TestRsaKey::~TestRsaKey() = default;

std::string TestRsaKey::Pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), state_->key.get());
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string TestRsaKey::Decrypt(std::string_view cipher) const {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(state_->key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  unsigned char out[512];
  size_t n = sizeof out;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) != 1)
    throw std::runtime_error("cannot decrypt the password");
  return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace direct_test
