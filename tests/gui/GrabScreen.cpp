// Takes a picture of a part of the X screen (another program's windows, e.g. a Windows program
// under wine): grab-screen OUTPUT.png X Y WIDTH HEIGHT
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 6) return 2;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  const QPixmap picture =
      screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
