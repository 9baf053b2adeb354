/*
 * Implements the operator's dialogs with Qt's modal message boxes and folder dialog, each running
 * its own event loop through exec(). The auto-dismiss time kept on IPrompts is read as each box
 * opens. When it is set, a single-shot timer bound to the box closes the box with its harmless
 * answer. TAutoDismissMessages sets that time for its own lifetime and then puts back the earlier
 * value.
 */
#include "app/Prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace app {
namespace {

class TRealPrompts final : public IPrompts {
 public:
  void Message(QWidget* parent, TMsgKind kind, const QString& caption, const QString& text) override {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(kind == TMsgKind::Error     ? QMessageBox::Critical
                : kind == TMsgKind::Warning ? QMessageBox::Warning
                                            : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    // The timer uses the box as its context, so it is cancelled when the box goes away first.
    if (const int ms = AutoDismissMilliseconds()) QTimer::singleShot(ms, &box, &QMessageBox::accept);
    box.exec();
  }

  bool Ask(QWidget* parent, const QString& caption, const QString& text) override {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is both the default and the Esc button, so pressing Enter or Esc never answers yes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // A time-out rejects the box, which exec reports as something other than Yes, so an unattended
    // question reads as no.
    if (const int ms = AutoDismissMilliseconds()) QTimer::singleShot(ms, &box, &QMessageBox::reject);
    return box.exec() == QMessageBox::Yes;
  }

  std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& acceptLabel,
                                      const QString& startFolder) override {
    QFileDialog dialog(parent, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (!startFolder.isEmpty()) dialog.selectFile(startFolder);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with nothing selected is treated like a cancel.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
  }
};

}  // namespace

std::unique_ptr<IPrompts> MakeRealPrompts() { return std::make_unique<TRealPrompts>(); }

TAutoDismissMessages::TAutoDismissMessages(IPrompts& prompts, int milliseconds)
    : prompts_(prompts), previous_(prompts.AutoDismissMilliseconds()) {
  prompts.SetAutoDismissMilliseconds(milliseconds);
}
// Restores the value found at construction, so nested scopes unwind back to the outer time.
TAutoDismissMessages::~TAutoDismissMessages() { prompts_.SetAutoDismissMilliseconds(previous_); }

QString ApplicationTitle() {
  const QString title = QGuiApplication::applicationDisplayName();
  // An empty display name falls back to the fixed program title.
  return title.isEmpty() ? QStringLiteral("Tarvix - Backup") : title;
}

}  // namespace app
