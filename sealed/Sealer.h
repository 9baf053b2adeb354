#pragma once
// Encrypting and decrypting the file format of Format.h as a stream: memory holds one chunk,
// whatever the file's size.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sealed/Keys.h"

namespace sealed {

// Encrypts to the recipient's public key under a new random key of its own.
class Sealer {
 public:
  explicit Sealer(const PublicKey& recipient);
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  // Appends to out the header (the first time) and the chunks that `plain` completes.
  void Add(std::string_view plain, std::string& out);
  // Appends the last chunk. Nothing may be added afterwards.
  void Finish(std::string& out);

 private:
  void Emit(unsigned char tag, std::string& out);

  crypto_secretstream_xchacha20poly1305_state state_;
  std::string header_;
  std::string pending_;  // content not yet in a chunk: at most one chunk's worth
  bool headerOut_ = false;
  bool first_ = true;
  bool finished_ = false;
};

// Decrypts and authenticates; every failure throws std::runtime_error starting with the file's
// name and saying what is wrong (another key, changed, cut short, bytes appended).
class Opener {
 public:
  Opener(const PrivateKey& key, std::string name);
  ~Opener();
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // Appends to plain the content of the chunks that `sealed` completes.
  void Add(std::string_view sealed, std::string& plain);
  // The end of the file: throws unless its last chunk came, whole, and nothing after it.
  void Finish(std::string& plain);

 private:
  void ReadHeader();
  void OpenChunk(const unsigned char* chunk, size_t size, std::string& plain);
  [[noreturn]] void Refuse(const std::string& why) const;

  PrivateKey key_;
  std::string name_;
  crypto_secretstream_xchacha20poly1305_state state_;
  std::string header_;
  std::string buffer_;  // sealed bytes not yet opened
  bool started_ = false;
  bool first_ = true;
  bool ended_ = false;
  uint64_t offset_ = 0;  // of buffer_'s first byte in the file
};

// A whole small text (a manifest) sealed or opened at once.
std::string SealText(const PublicKey& recipient, std::string_view plain);
std::string OpenText(const PrivateKey& key, std::string_view sealed, const std::string& name);

}  // namespace sealed
