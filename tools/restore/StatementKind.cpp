/*
 * Sorts a statement into a few kinds by its leading keywords, matched without regard to case after
 * blanks and any opening of an executable comment. ClassifyStatement tries each pattern with a
 * fresh Words reader, because a reader that matched the first word of a pattern has already moved
 * past it. SetsSqlMode builds on that classification.
 */
#include "tools/restore/StatementKind.h"

#include <string>

#include "platform/AsciiText.h"

namespace restore {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads words of a statement without regard to case, past the opening of an executable
// comment.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {
    Skip();
    // "/*!40101 " or "/*M!100100 ": the code inside counts.
    if (text_.substr(at_, 3) == "/*!" || text_.substr(at_, 4) == "/*M!") {
      at_ += text_[at_ + 2] == '!' ? 3 : 4;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      Skip();
    }
  }
  // Matches only a whole word: Next("SET") fails on "SETTINGS" because 'T' follows. A failed match
  // leaves the position unchanged, so alternatives joined by || are each tried at the same place.
  bool Next(std::string_view word) {
    if (!platform::SameTextAscii(text_.substr(at_, word.size()), word)) return false;
    const size_t after = at_ + word.size();
    if (after < text_.size() && IsWordByte(text_[after])) return false;
    at_ = after;
    Skip();
    return true;
  }
  // Skips one identifier (bare or quoted) and any ".identifier" after it.
  void Identifier() {
    // A backquoted name ends at a single backquote, and a doubled one stands for one byte.
    // "`a``b`.t1" is therefore skipped whole, with the '.' continuing the loop.
    do {
      if (at_ < text_.size() && text_[at_] == '`') {
        ++at_;
        while (at_ < text_.size()) {
          if (text_[at_] != '`') {
            ++at_;
          } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '`') {
            at_ += 2;
          } else {
            ++at_;
            break;
          }
        }
      } else {
        while (at_ < text_.size() && (IsWordByte(text_[at_]) || text_[at_] == '$')) ++at_;
      }
    } while (at_ < text_.size() && text_[at_] == '.' && ++at_);
    Skip();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// Each block starts a fresh reader, so a partial match such as "LOCK" without TABLE cannot shift
// the next test. Example: "ALTER TABLE `t` DISABLE KEYS;" gives Keys.
StatementKind ClassifyStatement(std::string_view statement) {
  {
    Words w(statement);
    if (w.Next("BEGIN") || w.Next("COMMIT") || w.Next("ROLLBACK")) return StatementKind::Transaction;
    if (w.Next("START") && w.Next("TRANSACTION")) return StatementKind::Transaction;
  }
  {
    Words w(statement);
    if ((w.Next("LOCK") || w.Next("UNLOCK")) && (w.Next("TABLES") || w.Next("TABLE"))) return StatementKind::Lock;
  }
  {
    Words w(statement);
    if (w.Next("ALTER") && w.Next("TABLE")) {
      w.Identifier();
      if ((w.Next("DISABLE") || w.Next("ENABLE")) && w.Next("KEYS")) return StatementKind::Keys;
    }
  }
  {
    Words w(statement);
    if (w.Next("TRUNCATE")) return StatementKind::Truncate;
  }
  {
    Words w(statement);
    if (w.Next("SET")) return StatementKind::Set;
  }
  return StatementKind::Other;
}

bool SetsSqlMode(std::string_view statement) {
  if (ClassifyStatement(statement) != StatementKind::Set) return false;
  const std::string upper = platform::UpperCaseAscii(std::string(statement));
  return upper.find("SQL_MODE") != std::string::npos;
}

}  // namespace restore
