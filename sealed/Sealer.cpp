/*
 * Implements the streamed format of Format.h. Sealer's constructor builds the whole 121-byte
 * header, including a fresh file key sealed to the recipient. Add gathers content into pending_,
 * and Emit encrypts one chunk, writing the header ahead of the first one. Finish emits the
 * remainder with the FINAL tag. Opener mirrors this: Add buffers sealed bytes, calls ReadHeader
 * once 121 bytes are present, and opens whole chunks. Finish opens the shorter remainder and
 * demands the FINAL tag. Both sides use the header as additional data for the first chunk only.
 */
#include "sealed/Sealer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sealed/Format.h"

namespace sealed {
namespace {

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

Sealer::Sealer(const PublicKey& recipient) {
  StartSodium();
  // These static_asserts tie the byte counts of Format.h to libsodium's constants, so the layout
  // cannot drift from the library silently.
  static_assert(kSealedKeyBytes == crypto_box_SEALBYTES + crypto_secretstream_xchacha20poly1305_KEYBYTES);
  static_assert(kStreamHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
  static_assert(kChunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);
  unsigned char fileKey[crypto_secretstream_xchacha20poly1305_KEYBYTES];
  crypto_secretstream_xchacha20poly1305_keygen(fileKey);
  header_.assign(kMagic, sizeof kMagic);
  header_ += static_cast<char>(kFormatVersion);
  unsigned char keyId[kKeyIdBytes];
  // recipient.Id() is 16 hex digits; decoding them gives back the 8 id bytes stored at offset 9.
  sodium_hex2bin(keyId, sizeof keyId, recipient.Id().c_str(), 2 * kKeyIdBytes, nullptr, nullptr, nullptr);
  header_.append(reinterpret_cast<const char*>(keyId), sizeof keyId);
  std::string sealedKey(kSealedKeyBytes, '\0');
  crypto_box_seal(Bytes(sealedKey), fileKey, sizeof fileKey, recipient.bytes.data());
  header_ += sealedKey;
  std::string streamHeader(kStreamHeaderBytes, '\0');
  crypto_secretstream_xchacha20poly1305_init_push(&state_, Bytes(streamHeader), fileKey);
  header_ += streamHeader;
  // After init_push the stream state holds what it needs, so the raw file key is wiped at once.
  sodium_memzero(fileKey, sizeof fileKey);
  pending_.reserve(kChunkPlainBytes);
}

Sealer::~Sealer() { sodium_memzero(&state_, sizeof state_); }

// The header goes out lazily, with the first chunk. A Sealer that is never finished and has no
// full chunk writes nothing. Each chunk grows out by its content plus 17 bytes, and push writes
// the ciphertext in place.
void Sealer::Emit(unsigned char tag, std::string& out) {
  if (!headerOut_) {
    out += header_;
    headerOut_ = true;
  }
  const size_t at = out.size();
  out.resize(at + pending_.size() + kChunkOverheadBytes);
  // The first chunk vouches for the header, so magic, version and key id cannot be changed either.
  const std::string_view ad = first_ ? std::string_view(header_) : std::string_view();
  crypto_secretstream_xchacha20poly1305_push(&state_, Bytes(out) + at, nullptr, Bytes(pending_), pending_.size(),
                                             Bytes(ad), ad.size(), tag);
  first_ = false;
  pending_.clear();
}

// A chunk is emitted only when further content arrives, so Add never emits the last chunk. For
// example, exactly 65536 bytes fill pending_ without emitting anything. Finish then sends them as
// one full FINAL chunk. Adding one more byte first would emit that chunk with tag 0.
void Sealer::Add(std::string_view plain, std::string& out) {
  if (finished_) throw std::logic_error("Sealer::Add after Finish");
  while (!plain.empty()) {
    // A full chunk waits until more content shows it is not the last one.
    if (pending_.size() == kChunkPlainBytes) Emit(0, out);
    const size_t take = std::min(kChunkPlainBytes - pending_.size(), plain.size());
    pending_.append(plain.data(), take);
    plain.remove_prefix(take);
  }
}

// Empty content still gives a valid file: 121 header bytes plus a 17-byte FINAL chunk, 138 bytes
// in all.
void Sealer::Finish(std::string& out) {
  if (finished_) throw std::logic_error("Sealer::Finish twice");
  Emit(crypto_secretstream_xchacha20poly1305_TAG_FINAL, out);
  finished_ = true;
}

// The PrivateKey is copied into key_; that copy wipes its secret when the Opener is destroyed.
Opener::Opener(const PrivateKey& key, std::string name) : key_(key), name_(std::move(name)) { StartSodium(); }

Opener::~Opener() { sodium_memzero(&state_, sizeof state_); }

void Opener::Refuse(const std::string& why) const { throw std::runtime_error(name_ + ": " + why); }

// The checks run in this order: magic, version, key id, then opening the sealed key. A file for
// another key is therefore reported as such, not as damaged. header_ is kept whole because the
// first chunk authenticates it.
void Opener::ReadHeader() {
  header_ = buffer_.substr(0, kHeaderBytes);
  const std::string_view h(header_);
  if (h.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
    Refuse("not an encrypted copy's file (its first bytes are not those of one)");
  const auto version = static_cast<unsigned char>(h[sizeof kMagic]);
  if (version != kFormatVersion)
    Refuse("encrypted in format version " + std::to_string(version) + ", which this program does not read");
  const std::string_view keyId = h.substr(sizeof kMagic + 1, kKeyIdBytes);
  std::string keyIdHex(2 * kKeyIdBytes + 1, '\0');
  sodium_bin2hex(keyIdHex.data(), keyIdHex.size(), Bytes(keyId), keyId.size());
  keyIdHex.pop_back();
  if (keyIdHex != key_.Public().Id())
    Refuse("encrypted to another key (key id " + keyIdHex + "); the private key given has key id " +
           key_.Public().Id());
  unsigned char fileKey[crypto_secretstream_xchacha20poly1305_KEYBYTES];
  const std::string_view sealedKey = h.substr(sizeof kMagic + 1 + kKeyIdBytes, kSealedKeyBytes);
  if (crypto_box_seal_open(fileKey, Bytes(sealedKey), sealedKey.size(), key_.Public().bytes.data(),
                           key_.Secret().data()) != 0)
    Refuse("its key does not open with this private key: the file's header was changed or damaged");
  // The stream header is the last 24 of the 121 bytes, at offset 97.
  const std::string_view streamHeader = h.substr(kHeaderBytes - kStreamHeaderBytes);
  const int rc = crypto_secretstream_xchacha20poly1305_init_pull(&state_, Bytes(streamHeader), fileKey);
  sodium_memzero(fileKey, sizeof fileKey);
  if (rc != 0) Refuse("its header is damaged");
  started_ = true;
  offset_ = kHeaderBytes;
}

// plain grows by size-17 for the decryption and is then cut to the length reported. On failure it
// is restored to its old size before Refuse throws. offset_ names the chunk's byte position in the
// file, starting at 121.
void Opener::OpenChunk(const unsigned char* chunk, size_t size, std::string& plain) {
  if (ended_) Refuse("bytes were added after its end");
  const size_t at = plain.size();
  plain.resize(at + size - kChunkOverheadBytes);
  unsigned long long length = 0;
  unsigned char tag = 0;
  const std::string_view ad = first_ ? std::string_view(header_) : std::string_view();
  if (crypto_secretstream_xchacha20poly1305_pull(&state_, Bytes(plain) + at, &length, &tag, chunk, size, Bytes(ad),
                                                 ad.size()) != 0) {
    plain.resize(at);
    Refuse("changed, cut or extended: the part at byte " + std::to_string(offset_) + " does not authenticate");
  }
  plain.resize(at + static_cast<size_t>(length));
  first_ = false;
  ended_ = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  offset_ += size;
}

// A full-size FINAL chunk is opened here rather than in Finish. Any bytes after it are then
// refused, either here or in OpenChunk by ended_.
void Opener::Add(std::string_view sealed, std::string& plain) {
  buffer_.append(sealed.data(), sealed.size());
  if (!started_ && buffer_.size() >= kHeaderBytes) {
    ReadHeader();
    buffer_.erase(0, kHeaderBytes);
  }
  if (!started_) return;
  size_t used = 0;
  // Whole chunks only; the shorter last one waits for Finish.
  while (buffer_.size() - used >= kChunkSealedBytes) {
    OpenChunk(Bytes(buffer_) + used, kChunkSealedBytes, plain);
    used += kChunkSealedBytes;
  }
  if (ended_ && buffer_.size() > used) Refuse("bytes were added after its end");
  buffer_.erase(0, used);
}

// A header-only file, or one cut exactly at a chunk boundary, has no FINAL tag, so it fails the
// ended_ check. A remainder under 17 bytes cannot hold a tag, so it is refused before decryption.
void Opener::Finish(std::string& plain) {
  if (!started_) Refuse("cut short: shorter than an encrypted file's header");
  if (!buffer_.empty()) {
    if (buffer_.size() < kChunkOverheadBytes) Refuse("cut short: its last part is incomplete");
    OpenChunk(Bytes(buffer_), buffer_.size(), plain);
    buffer_.clear();
  }
  if (!ended_) Refuse("cut short: it ends before its last part");
}

std::string SealText(const PublicKey& recipient, std::string_view plain) {
  Sealer sealer(recipient);
  std::string out;
  sealer.Add(plain, out);
  sealer.Finish(out);
  return out;
}

std::string OpenText(const PrivateKey& key, std::string_view sealed, const std::string& name) {
  Opener opener(key, name);
  std::string plain;
  opener.Add(sealed, plain);
  opener.Finish(plain);
  return plain;
}

}  // namespace sealed
