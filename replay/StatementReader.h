#pragma once
// Splits a script into statements as the server would read them: a ';' ends a statement only
// outside quoted text ('…', "…", `…`) and comments (/* … */, "-- " and '#' to the line end);
// an executable comment "/*!…*/" is code. Quoted text follows the server's two modes: with
// backslash escapes a backslash takes the next byte literally; without them (SQL mode
// NO_BACKSLASH_ESCAPES) a backslash is an ordinary byte. In both a doubled quote stands for one.
// The input is read in blocks: memory holds one block and the current statement, whatever the
// size of the script; a statement that grows past the reader's cap is refused before it is read
// whole, so that memory stays bounded by the cap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "replay/ByteSource.h"

namespace restore {

struct Statement {
  // From the statement's first byte (blanks and comments before it are dropped) through its
  // ';', or to the end of the input for a last statement without one. Valid until the next
  // call of Next().
  std::string_view text;
  // Parenthesised groups opened and closed at the outermost level (outside quotes and
  // comments), and the offsets in text of the last such group's brackets.
  int groups = 0;
  size_t lastGroupOpen = 0;
  size_t lastGroupClose = 0;
  // The statement holds a comment of its own (not an executable one).
  bool hasComment = false;
  // The line of the script (from 1) that holds the statement's first byte.
  uint64_t line = 0;
};

// A statement longer than the reader's cap; nothing more of it was read.
class StatementTooLong : public std::runtime_error {
 public:
  StatementTooLong(uint64_t line, size_t cap, std::string excerpt);
  uint64_t line;
  size_t cap;
  std::string excerpt;  // its first words
};

// The first words of a statement for a message: blanks and control bytes folded into single
// blanks, cut after about `limit` bytes.
std::string Excerpt(std::string_view statement, size_t limit = 60);

class StatementReader {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;

  // A statement of more than maxStatement bytes throws StatementTooLong.
  explicit StatementReader(std::unique_ptr<ByteSource> source, bool backslashEscapes = true,
                           size_t maxStatement = SIZE_MAX);

  // The next statement; false at the end of the input. Throws std::runtime_error for quoted
  // text or a comment left open at the end of the input (a cut script) and for a UTF-16
  // script, StatementTooLong past the cap; a UTF-8 byte-order mark is skipped.
  bool Next(Statement& out);

  // The mode for the statements after the last one returned (a SET of the SQL mode changes it).
  void SetBackslashEscapes(bool on) { backslashes_ = on; }
  bool BackslashEscapes() const { return backslashes_; }

  // Bytes of the input up to the end of the last statement returned.
  uint64_t Consumed() const { return consumed_; }
  // Bytes of the file as stored read so far (ahead of Consumed by up to a block): the progress.
  uint64_t StoredBytesRead() const { return source_->StoredBytesRead(); }

 private:
  // Between: blanks, stray ';' and comments before a statement's first byte.
  enum class State : uint8_t { Between, Code, Single, Double, Backtick, BlockComment, LineComment };

  bool Fill();  // moves the unread bytes to the front and reads more; false at the end
  void Scan();  // advances pos_ as far as the bytes at hand allow
  void SkipByteOrderMark();
  void CountLinesTo(size_t at);
  void RefuseLongStatement() const;

  std::unique_ptr<ByteSource> source_;
  bool backslashes_;
  size_t maxStatement_;
  std::string buffer_;
  size_t begin_ = 0;  // start of the current statement (or of the unread bytes between statements)
  size_t pos_ = 0;    // scan position
  size_t end_ = 0;    // bytes held
  bool eof_ = false;
  bool started_ = false;
  bool done_ = false;  // the current statement's end was found at pos_
  State state_ = State::Between;
  int depth_ = 0;
  size_t groupOpen_ = 0;
  bool betweenComment_ = false;  // the open comment lies before a statement, not inside one
  Statement current_;
  uint64_t consumed_ = 0;
  uint64_t dropped_ = 0;  // input bytes already moved out of the buffer
  uint64_t line_ = 1;     // of the byte at counted_
  size_t counted_ = 0;    // line feeds before this offset in the buffer are in line_
};

}  // namespace restore
