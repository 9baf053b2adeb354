/*
 * Computes SHA-256 through the platform's crypto hasher, which sits behind a pointer so the header
 * needs no crypto types. The raw digest is turned into lower-case hex, and Sha256OfFile feeds a
 * file through it in 1 MiB blocks.
 */
#include "runfiles/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/Crypto.h"
#include "platform/NativePath.h"

namespace runfiles {

// The system's own hash (the crypto seam), so every platform has it.
struct Sha256::State {
  platform::crypto::Hasher hasher{platform::crypto::HashKind::kSha256};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) { state_->hasher.Update(bytes); }

std::string Sha256::FinishHex() {
  const std::string digest = state_->hasher.Finish();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const char c : digest) {
    const auto b = static_cast<unsigned char>(c);
    // Writes the high nibble first, so byte 0x3c gives "3c".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string Sha256OfFile(const std::string& path) {
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> block(kBlock);
  Sha256 sha;
  // The last read sets failbit on the short final block, but gcount still counts its bytes, so
  // they are hashed before the loop ends.
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = file.gcount();
    if (got > 0) sha.Update({block.data(), static_cast<size_t>(got)});
  }
  // Only bad() marks a read error; the eof and fail flags left at the end of the file are
  // expected.
  if (file.bad()) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
  return sha.FinishHex();
}

}  // namespace runfiles
