#include "tests/direct/TestRsaKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace direct_test {

namespace {

// A fixed key made once with the openssl tool: making one takes a good part of a second, and
// every case of a test program (a process of its own under CTest) that builds its table would
// pay it. A key for tests only, never a server's.
constexpr const char* kPrivateKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCwj5blgZif+c2C\n"
    "hsaIhCoO+xagAjWq9bZ5cuCaxVmIEWnWrkRyMwjw8yHW/QkBrJrQH4xzpUTndfrS\n"
    "WGHAFSeqCEbJsfDLIPzQ8yWVhoNgmJYJFjUqfDGpw4mdISZ3TKGFbxAxSpUrn2fw\n"
    "DyCropbY6hafH52mKkhcCg/IKeH3u39lCY3LdL1u5CFmhRP+tSmzw4RJ26ogayv6\n"
    "9D/SzWwYplOrcxnjiNwL6MHhMxkKTw8AaSWv5FS+IKhHkcEDgiP9y2zVAg90Ufoc\n"
    "T3ICS1Nssh7vXg2CX/s4vo/IiGs/Tyhc9E9GvPTqGBKOQesS/QFQzgGT4BrHjdLg\n"
    "58Sl851HAgMBAAECggEAIiCHBrJ/iUB0GCwr2LxPEtk2nNQAgpx+2ke5oUDPFu1i\n"
    "u0Ow6C/0JPqhylfbc07lF6BZegryYBjeU+UQc9vC8GssH5U82U51f3/X/mhjIXss\n"
    "2PHJcf5SbSFmCpCbSkjuGYgHpbdoUOe9Y9nQs0w4gxHwMG6gfrtChEPPnB14V3U8\n"
    "rsVldxr9SUfdD/yXx8pQZnZsJJyPT4YxyiyRb269QXR3LQKfoBlI/b8Ax5sYUvIk\n"
    "4rbR13rSMSA2birtXxM/hE6DLTNzttj5dDWh64untjkWLfCECErQ7rgbklyN4Wzf\n"
    "lPGaBHVQnxsilAvBCgy0gyiakt9DV/ytV5VbVXVKLQKBgQDXrXKaV0DDVWCOox5z\n"
    "rUiplkjVBDzJeEiJ/akekZH4khVxbOfRIprSFzTSN3HmkgVvdPB4WbZC2d9ZMtaU\n"
    "utNmh/saHOE6tmH70/DdaenNPHY1cB0Fu2jSCvHt/MNt/9WCGcy8b3v1e8Yj7a2H\n"
    "4pQU+IC/9Z+RvrgDtmVqtTsDhQKBgQDRkfqOrkPVUD9e1CQcxMao8TbuYnR9h2qf\n"
    "JxbGmKnuX5kgYMMmV82sCwi+Wbf7sSgrmO/J+iTccxC5kM7yZ5w/LpNkihllT/7h\n"
    "oeeQ3PBrD14rLSuhIOOstbH9i92PCZo5/sh9d+kJH3LPC/bvlhuSPrbvhM/f8Gl2\n"
    "CclWemn5WwKBgCZL6R6YwaotndCWDFE0AsQCKHqSnwyTLCY8gWwpIwdFQUN7uAn9\n"
    "oAoQDtQI/lOXuBlbZVupamCieTNIgKu2JNV+7cpsOF4JhoqFzq4yIU7NHpxMhQrA\n"
    "hVNOmDjO+hCtLcdFN4J6NUOYr80vZfHL/MlgetQbFDN37wrRt15kQc9VAoGBAKLO\n"
    "dkkb5oS0B9cClV9oGzEp21PMVtUiO1mSw2XbOcB+sfXuVgzWj2hFVjCSgJTepudf\n"
    "s4FEfBhqp6aRccPta/vFkim8A0iqocblwYDPs1JoqO5/8/IEG/uTV8gyPRgfDJpb\n"
    "baPTYM1+ifGBSQANrDOr1vAyTE+bdEKIDcrJ5MQbAoGAY1x3qFaWNeT5XU+wJHun\n"
    "nrJpqq5VyzLLoMj3hhY3uRxTIcs7/ncD8GCeSFB+X9TUOJkjD6PXCAyh9myFbIDG\n"
    "YKk/gxgSMbT52GIFrkzAY5FQ1z02kgm7ZHZJsgMMBhoah3Q0gIkm3NXbse2wzF8F\n"
    "V2uLItqt0ghfyMbeFCAipxc=\n"
    "-----END PRIVATE KEY-----\n";

EVP_PKEY* ReadKey() {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(kPrivateKeyPem, -1), BIO_free);
  return bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

}  // namespace

struct TestRsaKey::State {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{ReadKey(), EVP_PKEY_free};
};

std::string TestRsaKey::Unavailable() { return {}; }

const TestRsaKey& TestRsaKey::Shared() {
  static const TestRsaKey key;
  return key;
}

TestRsaKey::TestRsaKey() : state_(std::make_unique<State>()) {
  if (!state_->key) throw std::runtime_error("cannot read the test RSA key");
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
