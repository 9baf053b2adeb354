// Takes the picture of the tray window for the README: tray-screenshot OUTPUT.png
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "app/AppContext.h"
#include "app/UDm.h"
#include "app/USairBackup.h"
#include "app/components/Pictures.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) return 2;
  // The icon is set on the application before any window is built, so the tray window is created
  // with it.
  QApplication::setWindowIcon(ApplicationIcon());
  // The program's folder is an empty temporary one, removed when main returns.
  QTemporaryDir exeDir;
  const auto prompts = app::MakeRealPrompts();
  app::TAppContext context(*prompts, {}, {}, exeDir.path().toStdString());
  TDM dataModule(context);
  TfrmSairBackup window(context);
  // The tray window starts minimised, so its state is cleared for the window to be shown and
  // grabbed at its full size.
  window.setWindowState(Qt::WindowNoState);
  window.show();
  // The grab waits half a second of the event loop for the window to be laid out and painted; exit
  // code 0 means the PNG was written, 1 that it was not.
  QTimer::singleShot(500, [&] {
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    QApplication::exit(saved ? 0 : 1);
  });
  return QApplication::exec();
}
