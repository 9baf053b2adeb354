#pragma once
// The values of a text row read from the pieces of its payload as they arrive, for a row too
// large to be held whole: each value comes out in pieces as its bytes do. The same row gives
// the same values, and the same errors, as ParseTextRow (Messages.h) over the whole payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace db::direct {

// Bytes of one value of the row.
struct ValuePiece {
  uint32_t column;  // a row has at most 4,096
  bool isNull;
  bool first;              // the value starts with these bytes
  bool last;               // ... and ends with them
  std::string_view bytes;  // a view into the piece of the payload fed last
  uint64_t length = 0;     // the whole value's, pieces before and after this one included
};

class TextRowReader {
 public:
  // A new row of columns values.
  void Start(size_t columns);
  // The next piece of the row's payload (viewed, not copied: it must stay valid until Next()
  // has used it up); last: the payload ends with it.
  void Feed(std::string_view bytes, bool last);
  // The next piece of a value from what was fed; nothing when it is used up (feed the next
  // piece) or the row is complete (Complete()). Throws MySQLError(CR_MALFORMED_PACKET) when the
  // payload does not hold exactly one value per column.
  std::optional<ValuePiece> Next();
  bool Complete() const { return complete_; }

 private:
  size_t columns_ = 0;
  size_t column_ = 0;
  std::string_view rest_;
  bool ended_ = false;
  bool complete_ = false;
  // The length prefix of the next value, possibly across pieces.
  size_t prefixWidth_ = 0;  // bytes of length after the marker byte; 0 when no prefix is open
  size_t prefixHave_ = 0;
  uint64_t length_ = 0;
  bool inValue_ = false;
  uint64_t valueLeft_ = 0;
  uint64_t valueTaken_ = 0;
  uint64_t excess_ = 0;  // bytes after the last value
};

}  // namespace db::direct
