// The tray icon as the notification area shows it, under Xvfb with a notification area of the
// test's own.
#include "app/components/Pictures.h"
#include "app/components/TrayIcon.h"

#include <QApplication>
#include <QTest>

#include "tests/components/X11Desktop.h"

namespace {

// Until the notification area shows exactly `count` icons; the wait only guards a hang.
bool WaitForIcons(x11_desktop::NotificationArea& area, size_t count) {
  return QTest::qWaitFor([&] { return area.ShownIcons().size() == count; }, 10000);
}

// A picture of more than one colour: the icon has been painted.
bool Painted(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != image.pixel(0, 0)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

class TrayIconTest : public QObject {
  Q_OBJECT

 private slots:
  void entersAndLeavesTheNotificationArea() {
    x11_desktop::NotificationArea area;
    TJvTrayIcon tray;
    QVERIFY(area.ShownIcons().empty());

    tray.SetActive(true);
    QVERIFY(WaitForIcons(area, 1));
    // The animation switch shows or hides nothing.
    tray.SetAnimated(true);
    QCOMPARE(area.ShownIcons().size(), size_t{1});
    tray.SetActive(false);
    QVERIFY(area.ShownIcons().empty());
    tray.SetAnimated(false);
    tray.SetActive(true);
    QVERIFY(WaitForIcons(area, 1));
  }

  void staysStillWhileAnimated() {
    x11_desktop::NotificationArea area;
    TJvTrayIcon tray;
    tray.SetActive(true);
    tray.SetAnimated(true);
    QVERIFY(WaitForIcons(area, 1));
    const WId icon = area.ShownIcons().front();
    QImage first;
    QVERIFY(QTest::qWaitFor([&] { return Painted(first = x11_desktop::Pixels(icon)); }, 10000));

    // Four times the step of a blinking icon, seen every tenth of a second.
    for (int i = 0; i < 20; ++i) {
      QTest::qWait(100);
      QVERIFY2(x11_desktop::Pixels(icon) == first, qPrintable(QString("changed after %1 ms").arg((i + 1) * 100)));
    }
  }

  void fallsBackToTheProgramsIcon() {
    QApplication::setWindowIcon(QIcon());
    TJvTrayIcon tray;
    QVERIFY(!tray.Icon().isNull());
  }
};

QTEST_MAIN(TrayIconTest)
#include "TrayIconTest.moc"
