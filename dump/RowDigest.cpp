#include "dump/RowDigest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace dump {
namespace {

static_assert(sizeof(XXH3_state_t) <= 576, "RowDigest's state buffer is too small for XXH3_state_t");

XXH3_state_t* State(unsigned char* buffer) { return reinterpret_cast<XXH3_state_t*>(buffer); }

// Inlined into every value, the digest's hot path.
[[gnu::always_inline]] inline void AppendLength(std::string& out, uint64_t length) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(length >> (8 * i));
  out.append(bytes, 8);
}

}  // namespace

std::string RowDigest::ToHex(uint64_t digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, digest >>= 4) hex[static_cast<size_t>(i)] = kDigits[digest & 15];
  return hex;
}

void RowDigest::Null() { row_ += '\0'; }

// The value's bytes after its length: gathered, or hashed at once when the row is large.
[[gnu::always_inline]] inline void RowDigest::Gather(std::string_view bytes) {
  if (!streaming_ && row_.size() + bytes.size() <= kGatherLimit) {
    row_.append(bytes);
    return;
  }
  if (!streaming_) {
    XXH3_64bits_reset(State(state_));
    streaming_ = true;
  }
  XXH3_64bits_update(State(state_), row_.data(), row_.size());
  row_.clear();
  XXH3_64bits_update(State(state_), bytes.data(), bytes.size());
}

void RowDigest::Bytes(std::string_view bytes) {
  row_ += '\1';
  AppendLength(row_, bytes.size());
  Gather(bytes);
}

void RowDigest::BeginValue(uint64_t length) {
  row_ += '\1';
  AppendLength(row_, length);
}

void RowDigest::AddPiece(std::string_view bytes) { Gather(bytes); }

// XXH3's streaming form gives the same hash as the one-shot form over the same bytes, so a row
// hashes alike whichever way it went.
void RowDigest::EndRow() {
  uint64_t hash;
  if (streaming_) {
    XXH3_64bits_update(State(state_), row_.data(), row_.size());
    hash = XXH3_64bits_digest(State(state_));
    streaming_ = false;
  } else {
    hash = XXH3_64bits(row_.data(), row_.size());
  }
  row_.clear();
  sum_ += hash;
  ++rows_;
}

void RowDigest::AddRow(std::span<const RowValue> values) {
  for (const RowValue& v : values) v ? Bytes(*v) : Null();
  EndRow();
}

void RowDigest::AddRow(const db::FieldValue* values, size_t count) {
  for (size_t i = 0; i < count; ++i) values[i].isNull ? Null() : Bytes(values[i].Bytes());
  EndRow();
}

}  // namespace dump
