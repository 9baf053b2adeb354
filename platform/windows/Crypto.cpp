/*
 * Hashes and RSA-encrypts through Windows CNG. Hasher keeps an algorithm provider and a live hash
 * object in State. Finish reads the digest, destroys that object and starts a fresh one, so one
 * Hasher can hash several messages in turn. RsaOaepSha1Encrypt decodes a PEM public key through
 * CryptoAPI into a CNG key, encrypts with OAEP over SHA-1, then destroys the key. Failures throw
 * CryptoError carrying the NTSTATUS in hex.
 */
#include "platform/Crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdio>

namespace platform::crypto {
namespace {

constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);

// NTSTATUS success and informational values are non-negative; warnings and errors are negative.
bool Ok(NTSTATUS status) { return status >= 0; }

std::string StatusText(NTSTATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  // The two statuses named above get a message saying the system does not offer the feature.
  if (status == kNotSupported || status == kNotImplemented)
    return std::string("not offered by this system's CNG (status ") + hex + ")";
  return std::string("CNG status ") + hex;
}

}  // namespace

struct Hasher::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The digest size in bytes, read from the provider once and used to size each Finish result.
  ULONG length = 0;

  void Start() {
    const NTSTATUS s = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!Ok(s)) throw CryptoError("the hash cannot start: " + StatusText(s));
  }
  // The hash object is destroyed before the provider it was created from.
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
  const wchar_t* name = kind == HashKind::kSha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  NTSTATUS s = BCryptOpenAlgorithmProvider(&state_->algorithm, name, nullptr, 0);
  ULONG got = 0;
  if (Ok(s))
    s = BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&state_->length),
                          sizeof state_->length, &got, 0);
  if (!Ok(s)) throw CryptoError("the hash cannot start: " + StatusText(s));
  // If the provider opened but a later step throws, state_ is already constructed, so the State
  // destructor closes the provider.
  state_->Start();
}

Hasher::~Hasher() = default;

void Hasher::Update(std::string_view bytes) {
  // CNG takes a ULONG length: large inputs go in parts.
  constexpr size_t kMaxPart = 1u << 30;
  while (!bytes.empty()) {
    // Chunks are at most 2^30 bytes, so a 3 GiB input is hashed in three calls.
    const size_t n = bytes.size() < kMaxPart ? bytes.size() : kMaxPart;
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    const NTSTATUS s = BCryptHashData(state_->hash, p, static_cast<ULONG>(n), 0);
    if (!Ok(s)) throw CryptoError("hashing failed: " + StatusText(s));
    bytes.remove_prefix(n);
  }
}

std::string Hasher::Finish() {
  std::string out(state_->length, '\0');
  const NTSTATUS s = BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()), state_->length, 0);
  // The hash object is destroyed even on failure, and a new one is started only after success; a
  // failed Finish leaves hash null.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (!Ok(s)) throw CryptoError("hashing failed: " + StatusText(s));
  state_->Start();
  return out;
}

std::string Digest(HashKind kind, std::string_view a, std::string_view b) {
  Hasher h(kind);
  h.Update(a);
  h.Update(b);
  return h.Finish();
}

namespace {

// The public key of a PEM SubjectPublicKeyInfo, imported into CNG through the system's decoder.
BCRYPT_KEY_HANDLE ImportPublicKey(std::string_view pem) {
  const auto bad = [] { return CryptoError("the server's public key cannot be read"); };
  DWORD derSize = 0;
  // The first call, with a null buffer, only reports the DER size; the second decodes into a
  // buffer of that size.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &derSize,
                            nullptr, nullptr))
    throw bad();
  std::string der(derSize, '\0');
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &derSize, nullptr, nullptr))
    throw bad();
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, reinterpret_cast<const BYTE*>(der.data()), derSize,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &infoSize))
    throw bad();
  const bool rsa = info->Algorithm.pszObjId && std::string_view(info->Algorithm.pszObjId) == szOID_RSA_RSA;
  BCRYPT_KEY_HANDLE key = nullptr;
  // The import is tried only for RSA keys, and info is freed before either error is thrown.
  const bool imported = rsa && CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key);
  LocalFree(info);
  if (!rsa) throw CryptoError("the key is not an RSA key");
  if (!imported) throw bad();
  return key;
}

}  // namespace

std::string RsaOaepSha1Encrypt(std::string_view pemPublicKey, std::string_view plain) {
  const BCRYPT_KEY_HANDLE key = ImportPublicKey(pemPublicKey);
  BCRYPT_OAEP_PADDING_INFO padding{BCRYPT_SHA1_ALGORITHM, nullptr, 0};
  auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(plain.data()));
  ULONG size = 0;
  // This sizing call passes no output buffer, so it only stores the ciphertext length in size.
  NTSTATUS s = BCryptEncrypt(key, in, static_cast<ULONG>(plain.size()), &padding, nullptr, 0, nullptr, 0, &size,
                             BCRYPT_PAD_OAEP);
  std::string out;
  if (Ok(s)) {
    out.resize(size);
    s = BCryptEncrypt(key, in, static_cast<ULONG>(plain.size()), &padding, nullptr, 0,
                      reinterpret_cast<PUCHAR>(out.data()), size, &size, BCRYPT_PAD_OAEP);
  }
  BCryptDestroyKey(key);
  if (!Ok(s)) throw CryptoError("RSA-OAEP: " + StatusText(s));
  // Shrinks the result to the length the second call actually wrote.
  out.resize(size);
  return out;
}

}  // namespace platform::crypto
