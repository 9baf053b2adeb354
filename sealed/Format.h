#pragma once
// The encrypted file's layout (version 1). A file is encrypted to its owner's X25519 public key,
// so that the PC that writes it cannot read it back:
//
//   offset  size  content
//   0       8     magic "TVXSEAL\0"
//   8       1     format version (1)
//   9       8     key id: the first 8 bytes of BLAKE2b-128 of the recipient's public key
//   17      80    the file's own random 32-byte key, sealed to the public key
//                 (crypto_box_seal: an ephemeral X25519 key, XSalsa20-Poly1305)
//   97      24    the XChaCha20-Poly1305 secretstream header
//   121     ...   chunks: each kChunkPlainBytes of content + 17 bytes of tag and MAC; the last
//                 (0 to kChunkPlainBytes of content) carries the FINAL tag. The first chunk
//                 authenticates the 121 header bytes as its additional data.
//
// So a changed byte anywhere, a chunk moved, a cut at any point (the FINAL chunk is missing) and
// bytes appended after the FINAL chunk are each refused.
#include <cstddef>
#include <cstdint>

namespace sealed {

inline constexpr char kMagic[8] = {'T', 'V', 'X', 'S', 'E', 'A', 'L', '\0'};
inline constexpr uint8_t kFormatVersion = 1;
inline constexpr size_t kKeyIdBytes = 8;
inline constexpr size_t kSealedKeyBytes = 80;
inline constexpr size_t kStreamHeaderBytes = 24;
inline constexpr size_t kHeaderBytes = sizeof(kMagic) + 1 + kKeyIdBytes + kSealedKeyBytes + kStreamHeaderBytes;
inline constexpr size_t kChunkPlainBytes = 64 * 1024;
inline constexpr size_t kChunkOverheadBytes = 17;
inline constexpr size_t kChunkSealedBytes = kChunkPlainBytes + kChunkOverheadBytes;

// An encrypted file keeps its name with this added ("clientes.sql.tvx").
inline constexpr const char* kSealedSuffix = ".tvx";

}  // namespace sealed
