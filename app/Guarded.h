#pragma once
// The standard error box: an event handler's body runs inside guarded(...), so an exception is
// shown, worded in Portuguese around its own details, and the program goes on. Qt does not let an exception cross its
// frames, and handlers run nested inside exec() and processEvents().
#include <QString>
#include <exception>
#include <utility>

#include "app/ErrorText.h"
#include "app/Prompts.h"

namespace app {

void ShowErrorBox(IPrompts& prompts, const QString& message) noexcept;

template <typename F>
void guarded(IPrompts& prompts, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    ShowErrorBox(prompts, ErrorText(e));
  } catch (...) {
    ShowErrorBox(prompts, QStringLiteral("Erro desconhecido"));
  }
}

}  // namespace app
