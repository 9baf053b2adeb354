#pragma once
// The terminal tools' progress: one line on a terminal, redrawn in place and cleared before other
// output; nothing where the stream is not a terminal (a log, a pipe).
#include <cstdio>
#include <string>

namespace tools {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out);
  bool OnTerminal() const { return terminal_; }
  // Replaces the line with "[####      ]  42% " + text.
  void Draw(int percent, const std::string& text);
  // Clears the line, if one is drawn.
  void Clear();

 private:
  std::FILE* out_;
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace tools
