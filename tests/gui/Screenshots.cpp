// Pictures of the backup window before, during and after a run, and of its folder picker with
// Qt's texts in Portuguese, for the README. Run under a real display server (Xvfb) by
// docs/screenshots.sh; not a test.
//   gui_screenshots EXE_FOLDER TARGET_FOLDER PICTURE_FOLDER
#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/AppContext.h"
#include "app/Prompts.h"
#include "app/QtTranslations.h"
#include "app/UDm.h"
#include "console/UBackup.h"

namespace {
QString pictures;
QWidget* window = nullptr;

void Shoot(const char* name) {
  QCoreApplication::processEvents();
  const QString path = pictures + "/" + name + ".png";
  if (!window->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
}

class TShotPrompts final : public app::IPrompts {
 public:
  explicit TShotPrompts(QString folder) : folder_(std::move(folder)) {}
  void Message(QWidget*, app::TMsgKind kind, const QString&, const QString& text) override {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    if (kind == app::TMsgKind::Plain) Shoot("backup-window-after");
  }
  bool Ask(QWidget*, const QString&, const QString&) override { return false; }
  // The real picker, photographed once it is up, then the folder of the command line.
  std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& label,
                                      const QString&) override {
    QTimer::singleShot(500, [] {
      QWidget* picker = QApplication::activeModalWidget();
      if (!picker) return;
      const QString path = pictures + "/folder-picker.png";
      if (!picker->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
      picker->close();
    });
    real_->ChooseFolder(parent, title, label, folder_);
    return folder_;
  }

 private:
  QString folder_;
  std::unique_ptr<app::IPrompts> real_ = app::MakeRealPrompts();
};
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app::InstallQtTranslations(application);
  if (argc < 4) return 2;
  pictures = QString::fromLocal8Bit(argv[3]);
  TShotPrompts prompts(QString::fromLocal8Bit(argv[2]));
  app::TAppContext context(prompts, {}, {}, argv[1]);

  TDM dm(context);
  dm.tmr1Timer();
  TFrmBackup backup(context);
  window = &backup;
  backup.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  backup.btnLocalSalvarClick();
  Shoot("backup-window-before");

  bool during = false;
  auto* bar = backup.findChild<QProgressBar*>("ProgressBar1");
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
    if (!during && v >= 50 && backup.findChild<QProgressBar*>("ProgressBar2")->value() > 1) {
      during = true;
      Shoot("backup-window-during");
    }
  });
  backup.btnOKClick();
  while (backup.EmExecucao()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return 0;
}
