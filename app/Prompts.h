#pragma once
// Every message box, question and folder chooser of the program goes through one interface, so
// that tests can answer them and see what the operator would have seen.
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace app {

enum class TMsgKind { Plain, Warning, Error };

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // Modal; returns when the operator has dismissed it.
  virtual void Message(QWidget* parent, TMsgKind kind, const QString& caption, const QString& text) = 0;
  // A question with "Sim" and "Não"; true only when the operator answers yes, so a box that is
  // dismissed (Esc, its close box, an unattended time-out) changes nothing.
  virtual bool Ask(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The chosen folder, or nothing when the operator cancels.
  virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& acceptLabel,
                                              const QString& startFolder) = 0;

  // 0, or the time after which message boxes close by themselves.
  int AutoDismissMilliseconds() const { return autoDismissMs_; }
  void SetAutoDismissMilliseconds(int ms) { autoDismissMs_ = ms; }

 private:
  int autoDismissMs_ = 0;
};

// The system's message boxes and folder picker.
std::unique_ptr<IPrompts> MakeRealPrompts();

// While one lives, the prompts' message boxes close by themselves after the given time, so that
// an unattended run does not wait for an operator who is not there.
class TAutoDismissMessages {
 public:
  TAutoDismissMessages(IPrompts& prompts, int milliseconds);
  ~TAutoDismissMessages();
  TAutoDismissMessages(const TAutoDismissMessages&) = delete;
  TAutoDismissMessages& operator=(const TAutoDismissMessages&) = delete;

 private:
  IPrompts& prompts_;
  int previous_;
};

// Caption of the plain box and of the standard error box: the program's title.
QString ApplicationTitle();

}  // namespace app
