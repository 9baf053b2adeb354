#include "app/Guarded.h"

#include <QApplication>
#include <QString>

namespace app {

void ShowErrorBox(IPrompts& prompts, const QString& message) noexcept {
  try {
    prompts.Message(QApplication::activeWindow(), TMsgKind::Error, ApplicationTitle(), message);
  } catch (...) {
    // Nothing is left to tell the operator with; the program must go on.
  }
}

}  // namespace app
