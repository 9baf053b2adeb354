/*
 * Wraps a QSystemTrayIcon, which is created only once its owner activates it and a notification
 * area exists; the hint is kept in a member and applied whenever the system icon is present.
 * Notices carry a serial number: each notice or notice click increments it. A notice's timer calls
 * OnNoticeEnded only if the serial has not moved since, so one notice ends once, and a newer
 * notice is not ended by an older notice's timer.
 */
#include "app/components/TrayIcon.h"

#include "app/components/Pictures.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

TJvTrayIcon::TJvTrayIcon(QObject* parent) : QObject(parent) {
  icon_ = QGuiApplication::windowIcon();
  if (icon_.isNull()) {
    icon_ = ApplicationIcon();
  }
}

TJvTrayIcon::~TJvTrayIcon() {
  if (tray_ != nullptr) {
    tray_->hide();
  }
}

void TJvTrayIcon::SetActive(bool active) {
  active_ = active;
  // Created lazily: without a notification area a QSystemTrayIcon only warns.
  if (active_ && tray_ == nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(icon_, this);
    tray_->setToolTip(hint_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && OnClick) OnClick();
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      // Incrementing the serial here makes the pending timer for this notice do nothing, so
      // OnNoticeEnded is not called a second time.
      ++noticeSerial_;
      if (OnNoticeEnded) OnNoticeEnded();
    });
  }
  if (tray_ != nullptr) {
    tray_->setVisible(active_);
  }
}

bool TJvTrayIcon::Active() const { return active_; }

void TJvTrayIcon::SetAnimated(bool animated) { animated_ = animated; }

bool TJvTrayIcon::Animated() const { return animated_; }

QIcon TJvTrayIcon::Icon() const { return icon_; }

QString TJvTrayIcon::Hint() const { return hint_; }

void TJvTrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  if (tray_ != nullptr) {
    tray_->setToolTip(hint_);
  }
}

void TJvTrayIcon::ShowNotice(const QString& title, const QString& text) {
  noticeTitle_ = title;
  noticeText_ = text;
  if (tray_ != nullptr && tray_->isVisible()) {
    // Until the operator closes it, as far as the desktop allows: a failed backup must be seen.
    tray_->showMessage(title, text, QSystemTrayIcon::Warning, 0);
  }
  // The timer starts even without a notification area, so the owner still hears the notice end
  // after NoticeMs.
  const int serial = ++noticeSerial_;
  QTimer::singleShot(NoticeMs, this, [this, serial] {
    if (serial == noticeSerial_ && OnNoticeEnded) OnNoticeEnded();
  });
}
