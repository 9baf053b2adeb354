#pragma once
// Reads the words of one statement the way the server does for the few forms a table's script
// may hold: keywords without regard to ASCII case, names bare or between backticks, blanks
// between them. Quoted text and comments are not read here: the forms hold none outside their
// value lists.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace restore {

class SqlWords {
 public:
  explicit SqlWords(std::string_view text) : text_(text) { Blanks(); }

  // The keyword, as a whole word; blanks after it are skipped.
  bool Keyword(std::string_view word);
  // One name, bare or quoted, without its quotes; none when there is no name here.
  std::optional<std::string> Name();
  // The byte c (an operator or bracket); blanks after it are skipped.
  bool Take(char c);
  // A bare word of name bytes ("FOREIGN_KEY_CHECKS", "0"), as written; empty when there is none.
  std::string_view Word();
  bool AtEnd() const { return at_ == text_.size(); }
  bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }
  std::string_view Rest() const { return text_.substr(at_); }
  // Where the next word starts, from the text's start.
  size_t Position() const { return at_; }
  void Skip(size_t bytes) { at_ += bytes; }
  void Blanks();

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A byte of a bare name (ASCII letters, digits, '_', '$', and any byte of a multi-byte character).
bool IsNameByte(char c);

// The statement without the blanks and the one ';' that end it.
std::string_view WithoutTerminator(std::string_view statement);

}  // namespace restore
