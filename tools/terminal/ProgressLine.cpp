/*
 * Draws a 30-column bar and a text on one terminal line, rewriting it in place. On any other
 * stream Draw does nothing, so Clear has nothing to clear.
 */
#include "tools/terminal/ProgressLine.h"

#include <algorithm>

#include "platform/CommandLine.h"

namespace tools {

ProgressLine::ProgressLine(std::FILE* out) : out_(out), terminal_(platform::IsTerminal(out)) {}

void ProgressLine::Draw(int percent, const std::string& text) {
  if (!terminal_) return;
  constexpr int kWidth = 30;
  percent = std::clamp(percent, 0, 100);
  // At 42% the bar fills 42*30/100 = 12 columns and leaves 18 blank.
  const int filled = percent * kWidth / 100;
  std::fprintf(out_, "\r\033[K[%s%s] %3d%% %s", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), percent, text.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tools
