#pragma once

#include <QIcon>
#include <QObject>
#include <functional>

class QSystemTrayIcon;

// The program's icon in the notification area: the application's icon, no menu; a click or a
// double click calls its owner's OnClick. Its hint (tooltip) says what its owner sets, and it can show a notice (a
// balloon) that its owner raises when something needs the operator's attention.
//
// Active() is what the owner asked for, whether or not the desktop has a notification area:
// without one (bare Xvfb, the offscreen platform) nothing is shown, nothing fails and nothing
// waits. The system icon is created the first time it can be shown, so a notification area that
// appears later is used by the next SetActive(true).
//
// Animated() is state only: the icon has no list of pictures to cycle through, so an animated
// icon looks exactly like a still one.
class TJvTrayIcon : public QObject {
  Q_OBJECT

 public:
  // The icon is the application's window icon at the time of construction, or
  // ApplicationIcon() when the application has none.
  explicit TJvTrayIcon(QObject* parent = nullptr);
  ~TJvTrayIcon() override;

  void SetActive(bool active);
  bool Active() const;

  void SetAnimated(bool animated);
  bool Animated() const;

  QIcon Icon() const;
  QString Hint() const;
  void SetHint(const QString& hint);
  // A notice from the icon, shown by the desktop for a while; kept as the last notice, also
  // without a notification area, so that its owner's tests can see it.
  void ShowNotice(const QString& title, const QString& text);
  QString LastNoticeTitle() const { return noticeTitle_; }
  // How long a notice counts as shown when the desktop does not say it was clicked.
  static constexpr int NoticeMs = 30000;
  std::function<void()> OnClick;
  // The notice was clicked, or its time is over.
  std::function<void()> OnNoticeEnded;
  QString LastNoticeText() const { return noticeText_; }

 private:
  QIcon icon_;
  QSystemTrayIcon* tray_ = nullptr;
  bool active_ = false;
  bool animated_ = false;
  QString hint_;
  QString noticeTitle_;
  QString noticeText_;
  int noticeSerial_ = 0;  // which notice a timer belongs to
};
