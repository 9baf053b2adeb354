/*
 * Splits a script's bytes into statements with a state machine over a growing buffer. Scan walks
 * the bytes by state (between statements, code, three kinds of quotes, two kinds of comment) and
 * ends a statement at a ';' in code. Fill moves the unfinished statement to the buffer's front and
 * reads more, and Next drives both and hands out each statement as a view into the buffer. Line
 * feeds are counted only up to each statement's start, and a statement past the cap throws
 * StatementTooLong.
 */
#include "replay/StatementReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace restore {
namespace {

// Bytes that can change the lexer's state inside a statement's code.
constexpr std::array<bool, 256> CodeSpecials() {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("'\"`();#-/")) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kCodeSpecial = CodeSpecials();

constexpr size_t kLookAhead = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// "/*" at b[at] opens an executable comment ("/*!" or "/*M!"), whose text is code.
bool OpensExecutableComment(const char* b, size_t at, size_t end) {
  // Gives false when the needed bytes are past end, which happens only once the input has ended,
  // because Scan waits for look-ahead before that.
  return (at + 2 < end && b[at + 2] == '!') || (at + 3 < end && b[at + 2] == 'M' && b[at + 3] == '!');
}

}  // namespace

StatementTooLong::StatementTooLong(uint64_t lineNumber, size_t limit, std::string words)
    : std::runtime_error("line " + std::to_string(lineNumber) + ": a statement of more than " + std::to_string(limit) +
                         " bytes: \"" + words + "\""),
      line(lineNumber),
      cap(limit),
      excerpt(std::move(words)) {}

std::string Excerpt(std::string_view statement, size_t limit) {
  std::string out;
  for (char c : statement) {
    // Blanks and control bytes fold into one space, so "INSERT\n\tINTO t" reads "INSERT INTO t".
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
    if (out.size() > limit) break;
  }
  const bool cut = out.size() > limit;
  if (cut) {
    // At the start of a character, so that UTF-8 text stays whole.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return cut ? out + "..." : out;
}

StatementReader::StatementReader(std::unique_ptr<ByteSource> source, bool backslashEscapes, size_t maxStatement)
    : source_(std::move(source)),
      backslashes_(backslashEscapes),
      maxStatement_(maxStatement),
      buffer_(kBlockSize, '\0') {}

void StatementReader::CountLinesTo(size_t at) {
  // counted_ marks how far line feeds have been counted, so each byte is counted once.
  line_ += static_cast<uint64_t>(std::count(buffer_.data() + counted_, buffer_.data() + at, '\n'));
  counted_ = at;
}

void StatementReader::RefuseLongStatement() const {
  // The excerpt holds at most 200 bytes of the statement so far.
  throw StatementTooLong(current_.line, maxStatement_,
                         Excerpt(std::string_view(buffer_.data() + begin_, std::min<size_t>(pos_ - begin_, 200))));
}

bool StatementReader::Fill() {
  if (begin_ > 0) {
    // Line feeds before begin_ are counted before those bytes leave the buffer; dropped_ keeps the
    // number of bytes moved out, so consumed_ stays an offset into the whole input.
    CountLinesTo(begin_);
    counted_ = 0;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    dropped_ += begin_;
    pos_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) {
    // One statement larger than a block: room for it, but not past what the cap lets it reach.
    const size_t roomForCap = maxStatement_ > SIZE_MAX - kBlockSize ? SIZE_MAX : maxStatement_ + kBlockSize;
    buffer_.resize(std::max(buffer_.size() + 1, std::min(buffer_.size() * 2, roomForCap)));
  }
  const size_t got = source_->Read(buffer_.data() + end_, buffer_.size() - end_);
  end_ += got;
  return got > 0;
}

void StatementReader::Scan() {
  const char* b = buffer_.data();
  while (pos_ < end_) {
    // Up to three bytes of look-ahead ("''", "\\x", "/*M!", "-- "): wait for more input rather
    // than decide at a block's edge.
    if (!eof_ && end_ - pos_ < kLookAhead) return;
    const char c = b[pos_];
    const char next = pos_ + 1 < end_ ? b[pos_ + 1] : '\0';
    const bool hasNext = pos_ + 1 < end_;
    switch (state_) {
      case State::Between:
        // Blanks and empty ';' between statements are dropped by moving begin_ along with pos_.
        if (IsBlank(c) || c == ';') {
          ++pos_;
          begin_ = pos_;
        } else if (c == '#' || (c == '-' && next == '-' && pos_ + 2 < end_ &&
                                (IsBlank(b[pos_ + 2]) || static_cast<unsigned char>(b[pos_ + 2]) < 32))) {
          // A comment between statements: betweenComment_ keeps it out of the next statement and
          // out of the length check. "--" counts only before a blank or control byte, so "--1"
          // starts code.
          betweenComment_ = true;
          state_ = State::LineComment;
          ++pos_;
        } else if (c == '-' && next == '-' && pos_ + 2 == end_) {
          // "--" at the very end of the input: a comment with nothing after it.
          pos_ = end_;
          begin_ = pos_;
        } else if (c == '/' && next == '*' && !OpensExecutableComment(b, pos_, end_)) {
          betweenComment_ = true;
          state_ = State::BlockComment;
          pos_ += 2;
        } else {
          // The first byte of a statement: its line is found by counting line feeds up to here,
          // and the bracket depth starts at zero.
          begin_ = pos_;
          current_ = Statement{};
          CountLinesTo(begin_);
          current_.line = line_;
          depth_ = 0;
          state_ = State::Code;
        }
        break;

      case State::Code: {
        // Runs of ordinary bytes (most of a row's numbers and names) are skipped at once.
        while (pos_ < end_ && !kCodeSpecial[static_cast<unsigned char>(b[pos_])]) ++pos_;
        if (pos_ >= end_ || (!eof_ && end_ - pos_ < kLookAhead)) break;
        const char s = b[pos_];
        const char n1 = pos_ + 1 < end_ ? b[pos_ + 1] : '\0';
        switch (s) {
          case '\'':
            state_ = State::Single;
            ++pos_;
            break;
          case '"':
            state_ = State::Double;
            ++pos_;
            break;
          case '`':
            state_ = State::Backtick;
            ++pos_;
            break;
          case '(':
            // Only brackets at depth zero open a group, with offsets from the statement's start;
            // for "VALUES (1,(2)),(3)" groups ends at 2, and lastGroupOpen and lastGroupClose
            // frame "(3)".
            if (depth_++ == 0) groupOpen_ = pos_ - begin_;
            ++pos_;
            break;
          case ')':
            if (depth_ > 0 && --depth_ == 0) {
              ++current_.groups;
              current_.lastGroupOpen = groupOpen_;
              current_.lastGroupClose = pos_ - begin_;
            }
            ++pos_;
            break;
          case ';':
            ++pos_;
            // The ';' is taken into the statement, and Scan stops so that Next can hand the
            // statement out before the buffer moves.
            done_ = true;
            return;
          case '#':
            // A comment inside a statement stays in its text and is flagged; an executable comment
            // is not flagged, as its text is code.
            current_.hasComment = true;
            state_ = State::LineComment;
            ++pos_;
            break;
          case '-':
            if (n1 == '-' && pos_ + 2 < end_ &&
                (IsBlank(b[pos_ + 2]) || static_cast<unsigned char>(b[pos_ + 2]) < 32)) {
              current_.hasComment = true;
              state_ = State::LineComment;
              pos_ += 2;
            } else {
              ++pos_;
            }
            break;
          case '/':
            if (n1 == '*' && !OpensExecutableComment(b, pos_, end_)) {
              current_.hasComment = true;
              state_ = State::BlockComment;
              pos_ += 2;
            } else {
              ++pos_;
            }
            break;
        }
        break;
      }

      case State::Single:
      case State::Double:
      case State::Backtick: {
        const char quote = state_ == State::Single ? '\'' : state_ == State::Double ? '"' : '`';
        // Backticks never take backslash escapes; quotes take them only when the session reads
        // backslashes.
        const bool escapes = backslashes_ && state_ != State::Backtick;
        while (pos_ < end_ && b[pos_] != quote && !(escapes && b[pos_] == '\\')) ++pos_;
        if (pos_ >= end_ || (!eof_ && end_ - pos_ < kLookAhead)) break;
        if (b[pos_] == '\\') {
          if (pos_ + 1 >= end_) {  // the input ends after a backslash: the quote is left open
            pos_ = end_;
            break;
          }
          // Steps over the backslash and the byte it escapes, so "\'" does not close the quote.
          pos_ += 2;
        } else if (pos_ + 1 < end_ && b[pos_ + 1] == quote) {
          pos_ += 2;  // a doubled quote stands for one
        } else {
          ++pos_;
          state_ = State::Code;
        }
        break;
      }

      case State::LineComment: {
        const void* lf = std::memchr(b + pos_, '\n', end_ - pos_);
        if (!lf) {
          pos_ = end_;
          // A comment between statements pulls begin_ along, so its bytes are released at the next
          // Fill.
          if (betweenComment_) begin_ = pos_;
          break;
        }
        pos_ = static_cast<size_t>(static_cast<const char*>(lf) - b) + 1;
        // The line feed is consumed; a comment inside code goes back to Code, one between
        // statements to Between.
        state_ = betweenComment_ ? State::Between : State::Code;
        if (betweenComment_) begin_ = pos_;
        betweenComment_ = false;
        break;
      }

      case State::BlockComment:
        if (c == '*' && hasNext && next == '/') {
          pos_ += 2;
          state_ = betweenComment_ ? State::Between : State::Code;
          if (betweenComment_) begin_ = pos_;
          betweenComment_ = false;
        } else {
          ++pos_;
          if (betweenComment_) begin_ = pos_;
        }
        break;
    }
  }
}

// A script's text lines are UTF-8 (after an optional byte-order mark) or the system's code page;
// one written as UTF-16 (tarvix-dump --use-unicode) cannot be sent as it stands.
void StatementReader::SkipByteOrderMark() {
  while (!eof_ && end_ < 3)
    if (!Fill()) eof_ = true;
  if (end_ >= 2 && ((buffer_[0] == '\xFF' && buffer_[1] == '\xFE') || (buffer_[0] == '\xFE' && buffer_[1] == '\xFF')))
    throw std::runtime_error(
        "the script is UTF-16 text (tarvix-dump --use-unicode), which cannot be replayed as it stands");
  // pos_ and begin_ both skip the mark, so it is neither scanned nor part of the first statement.
  if (end_ >= 3 && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = begin_ = 3;
}

bool StatementReader::Next(Statement& out) {
  if (!started_) {
    started_ = true;
    SkipByteOrderMark();
  }
  if (done_) {
    // The last statement's bytes are released only now, so the view handed out stays valid until
    // this call.
    begin_ = pos_;
    done_ = false;
    state_ = State::Between;
  }
  for (;;) {
    Scan();
    // The cap counts from begin_, so comments between statements never count; a statement throws
    // as soon as its scanned bytes exceed maxStatement_.
    if (state_ != State::Between && !betweenComment_ && pos_ - begin_ > maxStatement_) RefuseLongStatement();
    if (done_) {
      current_.text = std::string_view(buffer_.data() + begin_, pos_ - begin_);
      // consumed_ is an offset into the whole input: the bytes moved out plus the position in the
      // buffer.
      consumed_ = dropped_ + pos_;
      out = current_;
      return true;
    }
    if (eof_ && pos_ >= end_) break;
    // Once Fill reads nothing, eof_ is set, which lets Scan decide on the input's last bytes
    // without look-ahead.
    if (!eof_ && !Fill()) eof_ = true;
  }
  // The end of the input.
  switch (state_) {
    case State::Single:
    case State::Double:
    case State::Backtick:
      throw std::runtime_error("the script ends inside quoted text (the file may be cut short)");
    case State::BlockComment:
      throw std::runtime_error("the script ends inside a comment (the file may be cut short)");
    case State::Between:
      consumed_ = dropped_ + end_;
      return false;
    case State::Code:
    case State::LineComment:
      // A line comment after the last statement ends the input quietly; one inside code makes that
      // code a last statement without ';'.
      if (betweenComment_) {
        state_ = State::Between;
        consumed_ = dropped_ + end_;
        return false;
      }
      break;
  }
  // A last statement without its ';'.
  size_t last = end_;
  while (last > begin_ && IsBlank(buffer_[last - 1])) --last;
  current_.text = std::string_view(buffer_.data() + begin_, last - begin_);
  consumed_ = dropped_ + end_;
  state_ = State::Between;
  // Everything is taken, so the next call returns false.
  begin_ = pos_ = end_;
  out = current_;
  return true;
}

}  // namespace restore
