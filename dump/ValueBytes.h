#pragma once
// The bytes of one value as the renderer reads them: held in memory, or waiting in the query's
// scratch file and read back in pieces (a large value of the direct mode, TField::IsSpooled).
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "access/Field.h"

namespace dump {

class TValueBytes {
 public:
  // Values are rendered this many bytes at a time at most, the line spilled in between.
  static constexpr size_t kPiece = 256 << 10;

  TValueBytes(std::string_view held) : held_(held) {}
  // A spooled field's value, read into scratch (reused from value to value).
  TValueBytes(const db::TField& spooled, std::string& scratch) : field_(&spooled), scratch_(&scratch) {}

  bool IsHeld() const { return !field_; }
  // The bytes of a held value.
  std::string_view Held() const { return held_; }
  size_t Size() const { return field_ ? field_->Length() : held_.size(); }

  // Hands f (which returns whether to go on) the bytes in order, in pieces of at most kPiece;
  // returns whether f saw them all.
  template <typename F>
  bool ForEachPiece(F&& f) const {
    if (!field_) {
      for (size_t at = 0; at < held_.size(); at += kPiece)
        if (!f(held_.substr(at, kPiece))) return false;
      return true;
    }
    const size_t size = field_->Length();
    scratch_->resize(std::min(size, kPiece));
    for (size_t at = 0; at < size;) {
      const size_t n = field_->ReadSpooled(at, scratch_->data(), std::min(size - at, kPiece));
      if (n == 0) throw std::runtime_error("A large value's temporary file ended before the value");
      if (!f(std::string_view(scratch_->data(), n))) return false;
      at += n;
    }
    return true;
  }

 private:
  std::string_view held_;
  const db::TField* field_ = nullptr;
  std::string* scratch_ = nullptr;
};

}  // namespace dump
