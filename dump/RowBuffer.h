#pragma once
// The growable byte buffer in which one output line is built. When an append does not fit, the
// capacity becomes the needed length plus half the old capacity. Given a stream, a long line
// goes out in pieces as it is built (Spill), so a large value never sits in memory whole twice.
#include <string>
#include <string_view>

#include "dump/Stream.h"

namespace dump {

class TRowBuffer {
 public:
  // What the buffer may hold before Spill hands it on.
  static constexpr size_t kSpillBytes = 1 << 20;

  // The stream that spilled bytes go to, in order, ahead of View(); null keeps lines whole.
  void SpillTo(TStream* stream) { spill_ = stream; }

  void Clear() {
    bytes_.clear();
    spilled_ = 0;
  }
  // The line's length so far, spilled bytes included.
  size_t Length() const { return spilled_ + bytes_.size(); }
  // The bytes not yet spilled: the whole line when nothing was.
  std::string_view View() const { return bytes_; }

  // Makes room for extra more bytes by the growth rule.
  void Reserve(size_t extra) {
    const size_t needed = bytes_.size() + extra;
    if (needed > bytes_.capacity()) bytes_.reserve(needed + bytes_.capacity() / 2);
  }
  void Append(std::string_view s) {
    Reserve(s.size());
    bytes_.append(s);
  }
  void Append(char c) {
    Reserve(1);
    bytes_.push_back(c);
  }
  // For renderers that write in place after Reserve.
  std::string& Bytes() { return bytes_; }

  // Writes the bytes so far to the spill stream once they reach kSpillBytes.
  void Spill() {
    if (!spill_ || bytes_.size() < kSpillBytes) return;
    spill_->WriteBuffer(bytes_.data(), bytes_.size());
    spilled_ += bytes_.size();
    bytes_.clear();
  }

 private:
  std::string bytes_;
  size_t spilled_ = 0;
  TStream* spill_ = nullptr;
};

}  // namespace dump
