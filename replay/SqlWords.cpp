/*
 * A cursor over one statement's text: each read takes a word, name or byte and the blanks after
 * it, and Keyword and Take leave the position where it was when they find nothing.
 */
#include "replay/SqlWords.h"

#include "platform/AsciiText.h"

namespace restore {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Bytes from 0x80 up count as name bytes, so a UTF-8 name reads as one bare word.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Only one ';' is removed: "x ;; " gives "x ;".
std::string_view WithoutTerminator(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.back() == ';') s.remove_suffix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void SqlWords::Blanks() {
  while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
}

bool SqlWords::Keyword(std::string_view word) {
  if (!platform::SameTextAscii(text_.substr(at_, word.size()), word)) return false;
  const size_t after = at_ + word.size();
  // A whole word only: "INTO" does not match the start of "INTOX".
  if (after < text_.size() && IsNameByte(text_[after])) return false;
  at_ = after;
  Blanks();
  return true;
}

std::optional<std::string> SqlWords::Name() {
  std::string name;
  if (At('`')) {
    for (size_t i = at_ + 1; i < text_.size(); ++i) {
      if (text_[i] != '`') {
        name += text_[i];
      } else if (i + 1 < text_.size() && text_[i + 1] == '`') {
        name += '`';
        ++i;
      } else {
        at_ = i + 1;
        Blanks();
        return name;
      }
    }
    return std::nullopt;  // the quote is left open
  }
  const std::string_view word = Word();
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

std::string_view SqlWords::Word() {
  const size_t start = at_;
  while (at_ < text_.size() && IsNameByte(text_[at_])) ++at_;
  const std::string_view word = text_.substr(start, at_ - start);
  Blanks();
  return word;
}

bool SqlWords::Take(char c) {
  if (!At(c)) return false;
  ++at_;
  Blanks();
  return true;
}

}  // namespace restore
