#pragma once
// Splits a script into statements as the server would read them: a ';' ends a statement only
// outside quoted text ('…', "…", `…`) and comments (/* … */, "-- " and '#' to the line end);
// an executable comment "/*!…*/" is code. Quoted text follows the server's two modes: with
// backslash escapes a backslash takes the next byte literally; without them (SQL mode
// NO_BACKSLASH_ESCAPES) a backslash is an ordinary byte. In both a doubled quote stands for one.
// The input is read in blocks: memory holds one block and the current statement, whatever the
// size of the script.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tools/restore/ByteSource.h"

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
};

class StatementReader {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;

  explicit StatementReader(std::unique_ptr<ByteSource> source, bool backslashEscapes = true);

  // The next statement; false at the end of the input. Throws std::runtime_error for quoted
  // text or a comment left open at the end of the input (a cut script) and for a UTF-16
  // script; a UTF-8 byte-order mark is skipped.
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

  std::unique_ptr<ByteSource> source_;
  bool backslashes_;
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
};

}  // namespace restore
