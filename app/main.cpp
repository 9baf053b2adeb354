// The program: the data module, then the tray window (whose guard ends a second copy), then the
// message loop until the tray window closes.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/AppContext.h"
#include "app/QtTranslations.h"
#include "app/UDm.h"
#include "app/USairBackup.h"
#include "app/components/Pictures.h"
#include "platform/Version.h"

namespace {

bool HasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (HasArgument(argc, argv, "--version")) {
    std::printf("tarvix-backup %s (%s)\n", platform::kProgramVersion, platform::kBuildDate);
    return 0;
  }
  QApplication application(argc, argv);
  app::InstallQtTranslations(application);
  QApplication::setApplicationName(QStringLiteral("Tarvix Backup"));
  QApplication::setWindowIcon(ApplicationIcon());
  // The tray window is often hidden; only its closing ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  app::TAppContext context;
  // Started with the desktop session: a user without an Admin.ini does not back up, and gets
  // no icon in the notification area.
  if (HasArgument(argc, argv, "--autostart") && !context.ReadSettings().fileExists) return 0;
  TDM dataModule(context);
  TfrmSairBackup mainWindow(context);
  if (mainWindow.Ended()) return 0;
  mainWindow.show();
  return QApplication::exec();
}
