// Writes the program's icon, as the program draws it, into a hicolor icon theme folder:
//   tarvix_icon_export OUTPUT_FOLDER   ->  OUTPUT_FOLDER/<n>x<n>/apps/tarvix-backup.png
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/components/Pictures.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvix_icon_export OUTPUT_FOLDER\n");
    return 2;
  }
  const QIcon icon = ApplicationIcon();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QString::fromLocal8Bit(argv[1]) + QString("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(folder) || !icon.pixmap(size, size).save(folder + "/tarvix-backup.png")) {
      std::fprintf(stderr, "tarvix_icon_export: cannot write %s\n", folder.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
