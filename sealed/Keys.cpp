/*
 * Reads and writes the owner's X25519 key pair as small text files: a title line, a "key id: "
 * line and the key as 64 hex digits in groups of four. Writing goes through KeyLines and Hex.
 * Reading goes ReadSmallFile → ParseKeyText → CheckKeyId, which compares the written id with the
 * one computed from the decoded key. The private-key paths wipe their temporary copies of the
 * secret with sodium_memzero. Generate, FromSecret and ParsePublicKey call StartSodium first.
 */
#include "sealed/Keys.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/NativePath.h"

namespace sealed {
namespace {

constexpr const char* kPrivateTitle = "Tarvix Backup private key";
constexpr const char* kPublicTitle = "Tarvix Backup public key";
constexpr const char* kKeyIdLead = "key id: ";
// A key file is a few lines; anything larger is not one.
constexpr std::streamsize kMaxKeyFileBytes = 4096;

// sodium_bin2hex writes a terminating NUL, so the buffer holds 2*size+1 characters and pop_back
// drops the NUL. For example, 8 bytes need 17 characters and give 16 digits.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex(2 * size + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

// 64 hex digits as two lines of eight groups of four, easy to read aloud and to type.
std::string KeyLines(const std::array<unsigned char, kKeyBytes>& key) {
  const std::string hex = Hex(key.data(), key.size());
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 4) {
    text += hex.substr(i, 4);
    text += (i + 4) % 32 == 0 ? "\n" : " ";
  }
  return text;
}

// Dropping a trailing '\r' lets a file saved with CRLF line endings parse the same as one with LF.
std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

struct KeyText {
  std::array<unsigned char, kKeyBytes> key{};
  std::string keyId;  // as written, empty when the line is missing
};

// Blank lines are skipped, and the first non-blank line must be the title. After it, a line
// starting with the key-id lead sets keyId, and every other line adds its non-blank characters to
// digits. The digits may therefore be split over any number of lines and groups. If the key-id
// line appears more than once, the last one wins.
KeyText ParseKeyText(const std::string& text, const char* title, const std::string& source) {
  std::istringstream in(text);
  std::string line;
  std::string digits;
  KeyText parsed;
  bool titled = false;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty()) continue;
    if (!titled) {
      if (line != title) throw std::runtime_error(source + ": not a file of the kind \"" + title + "\"");
      titled = true;
    } else if (line.rfind(kKeyIdLead, 0) == 0) {
      parsed.keyId = Trimmed(line.substr(std::strlen(kKeyIdLead)));
    } else {
      for (const char c : line)
        if (c != ' ' && c != '\t') digits += c;
    }
  }
  if (!titled) throw std::runtime_error(source + ": empty; not a file of the kind \"" + title + "\"");
  size_t length = 0;
  // The length is checked before decoding. sodium_hex2bin with no ignore set then fails on any
  // non-hex character, and a decoded length other than 32 is also refused.
  if (digits.size() != 2 * kKeyBytes ||
      sodium_hex2bin(parsed.key.data(), parsed.key.size(), digits.data(), digits.size(), nullptr, &length, nullptr) !=
          0 ||
      length != kKeyBytes)
    throw std::runtime_error(source + ": the key must be 64 hexadecimal digits (found " +
                             std::to_string(digits.size()) + " characters)");
  return parsed;
}

// A file without a key-id line is accepted unchecked. Only a key id that is present and different
// is refused.
void CheckKeyId(const KeyText& parsed, const PublicKey& key, const std::string& source) {
  if (!parsed.keyId.empty() && parsed.keyId != key.Id())
    throw std::runtime_error(source + ": the key's digits do not match its key id " + parsed.keyId +
                             " (a typing error?)");
}

// Reads at most kMaxKeyFileBytes+1 bytes. A short file sets only eof/fail, not bad, so it is not
// an error. A gcount of 4097 means the file is bigger than the limit.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  std::string text(static_cast<size_t>(kMaxKeyFileBytes) + 1, '\0');
  in.read(text.data(), kMaxKeyFileBytes + 1);
  if (in.bad()) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > static_cast<size_t>(kMaxKeyFileBytes))
    throw std::runtime_error(path + ": too large to be a key file");
  return text;
}

}  // namespace

void StartSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start (no source of randomness)");
}

// Unkeyed BLAKE2b with a 16-byte output; its first 8 bytes become 16 lower-case hex digits.
std::string PublicKey::Id() const {
  unsigned char digest[crypto_generichash_BYTES_MIN];
  crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
  return Hex(digest, 8);
}

// Each copy of a PrivateKey wipes its own secret_ when destroyed.
PrivateKey::~PrivateKey() { sodium_memzero(secret_.data(), secret_.size()); }

PrivateKey PrivateKey::Generate() {
  StartSodium();
  PrivateKey key;
  crypto_box_keypair(key.public_.bytes.data(), key.secret_.data());
  return key;
}

PrivateKey PrivateKey::FromSecret(const std::array<unsigned char, kKeyBytes>& secret) {
  StartSodium();
  PrivateKey key;
  key.secret_ = secret;
  // Derives the public half from the secret, so a typed-back private key restores both keys.
  crypto_scalarmult_base(key.public_.bytes.data(), key.secret_.data());
  return key;
}

std::string PublicKeyText(const PublicKey& key) {
  return std::string(kPublicTitle) + "\n" + kKeyIdLead + key.Id() + "\n" + KeyLines(key.bytes);
}

std::string PrivateKeyText(const PrivateKey& key) {
  return std::string(kPrivateTitle) + "\n" + kKeyIdLead + key.Public().Id() + "\n" + KeyLines(key.Secret());
}

PublicKey ParsePublicKey(const std::string& text, const std::string& sourceName) {
  StartSodium();
  const KeyText parsed = ParseKeyText(text, kPublicTitle, sourceName);
  PublicKey key;
  key.bytes = parsed.key;
  CheckKeyId(parsed, key, sourceName);
  return key;
}

PrivateKey ParsePrivateKey(const std::string& text, const std::string& sourceName) {
  // parsed.key is a second copy of the secret. It is wiped once FromSecret has copied it into the
  // key.
  KeyText parsed = ParseKeyText(text, kPrivateTitle, sourceName);
  PrivateKey key = PrivateKey::FromSecret(parsed.key);
  sodium_memzero(parsed.key.data(), parsed.key.size());
  CheckKeyId(parsed, key.Public(), sourceName);
  return key;
}

PublicKey ReadPublicKeyFile(const std::string& path) { return ParsePublicKey(ReadSmallFile(path), path); }

PrivateKey ReadPrivateKeyFile(const std::string& path) {
  std::string text = ReadSmallFile(path);
  PrivateKey key = ParsePrivateKey(text, path);
  // The file text still holds the secret's digits, so it is wiped before returning.
  sodium_memzero(text.data(), text.size());
  return key;
}

}  // namespace sealed
