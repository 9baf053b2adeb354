// On a real X server (Xvfb), the tray window never shows itself: not when a run ends, by hand or
// by the schedule, nor when ticks come while a backup window is open. Only the backup window
// is on the screen while it is open, and nothing is once it has closed.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "app/AppContext.h"
#include "app/UDm.h"
#include "app/USairBackup.h"
#include "console/UBackup.h"
#include "tests/components/X11Desktop.h"
#include "tests/gui/ScriptedPrompts.h"
#include "tests/support/LiveServer.h"

using testing_support::Exec;

namespace {

// A database used only by this test: initTestCase recreates it with the tables a run reads, and
// cleanupTestCase drops it.
const std::string kDb = "gui_tray_x11";

// Local time on 2024-03-05 at hh:mm with zero seconds; tm_isdst -1 lets mktime choose daylight
// saving. At(8, 29) is one minute before the only slot, 08:30.
std::time_t At(int hh, int mm) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = hh, t.tm_min = mm;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Retries every 10 ms until the active modal widget is a TFrmBackup whose native window is
// exposed, so whatever action reads from the X server already includes the backup window.
template <typename F>
void WhenBackupWindowOpens(F action) {
  QTimer::singleShot(0, [action] {
    auto* w = dynamic_cast<TFrmBackup*>(QApplication::activeModalWidget());
    if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) {
      QTimer::singleShot(10, [action] { WhenBackupWindowOpens(action); });
      return;
    }
    action(*w);
  });
}

// Object names of the windows that x11_desktop::ViewableWindows reports; an empty list means
// nothing is on the screen.
QStringList Shown() {
  QStringList names;
  for (QWindow* w : x11_desktop::ViewableWindows()) names << w->objectName();
  return names;
}

}  // namespace

class TrayWindowX11Test : public QObject {
  Q_OBJECT

  QTemporaryDir exeDir_, target_;
  TScriptedPrompts prompts_;
  // The clock given to the context reads this, so assigning it moves the program's time.
  std::time_t now_ = At(8, 29);
  std::unique_ptr<app::TAppContext> context_;
  std::unique_ptr<TDM> dm_;

 private slots:
  void initTestCase() {
    testing_support::RecreateDatabase(kDb);
    Exec(
        "CREATE TABLE configuracao (Controle INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(50), "
        "Endereco VARCHAR(50), Bairro VARCHAR(40), Cidade VARCHAR(40), Estado VARCHAR(2), Cep VARCHAR(8), "
        "Tel1 VARCHAR(15), Tel2 VARCHAR(15), Fax VARCHAR(15), Email VARCHAR(50), Setor VARCHAR(50), "
        "Cpf VARCHAR(14), Cnpj VARCHAR(15), Insc VARCHAR(15), NomeResponsavel VARCHAR(50), Email02 VARCHAR(50))",
        kDb);
    Exec("INSERT INTO configuracao (Nome) VALUES ('Mercadinho')", kDb);
    Exec("CREATE TABLE tabelasbackup (id INT AUTO_INCREMENT PRIMARY KEY, descricao VARCHAR(50))", kDb);
    Exec("CREATE TABLE cidades (Codigo INT)", kDb);
    // Admin.ini beside the program points at the test server and database and has a single slot,
    // 08:30.
    std::ofstream(exeDir_.filePath("Admin.ini").toStdString())
        << "[LOCAL]\r\nSERVIDOR=" << testing_support::TestHost() << "\r\nPORTA=" << testing_support::TestPort()
        << "\r\nBANCO=" << kDb << "\r\n[PROGRAMACAO]\r\nhoraprog=08:30\r\n";
    context_ = std::make_unique<app::TAppContext>(
        prompts_, [this] { return now_; }, [](int) {}, exeDir_.path().toStdString());
    dm_ = std::make_unique<TDM>(*context_);
    dm_->tmr1Timer();
  }
  void cleanupTestCase() {
    // The data module is destroyed before the database it uses is dropped.
    dm_.reset();
    Exec("DROP DATABASE IF EXISTS `" + kDb + "`");
  }

  void noWindowShowsItself_data() {
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("run by hand, a tick inside") << false;
    QTest::newRow("scheduled run") << true;
  }
  void noWindowShowsItself() {
    QFETCH(bool, scheduled);
    // Both rows start at 08:29, which matches no slot, so a tick there only hides the tray window.
    now_ = At(8, 29);
    TfrmSairBackup w(*context_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QStringList whileOpen;
    bool ran = false;
    // This runs inside the backup window's modal loop. The folder answer is queued before
    // btnLocalSalvarClick asks for it, btnOKClick runs the backup, and ran records that all this
    // happened.
    WhenBackupWindowOpens([&](TFrmBackup& b) {
      // A tick that matches no slot hides the tray window.
      if (!scheduled) w.tmr1Timer();
      whileOpen = Shown();
      prompts_.folderAnswers.push_back(target_.path());
      b.btnLocalSalvarClick();
      b.btnOKClick();
      ran = true;
    });
    // At 08:30 the tick matches the slot and opens the backup window modally, and that window's
    // loop runs the queued action.
    if (scheduled) {
      w.tmr1Timer();  // hides the window
      QVERIFY(Shown().isEmpty());
      now_ = At(8, 30);
      w.tmr1Timer();
    } else {
      w.BitBtn2Click();
    }
    QVERIFY(ran);
    // The prompts come off in the order they were shown: first the folder choice, then the message
    // that the backup completed.
    QVERIFY(prompts_.Take().folder);
    QVERIFY(prompts_.Take().text.startsWith("Backup completo em: "));
    // While the backup window was open it was the only viewable one; after it closed, nothing is.
    QCOMPARE(whileOpen, QStringList{"FrmBackupWindow"});
    QCOMPARE(Shown(), QStringList());
    QVERIFY(!w.isVisible());
  }
};

QTEST_MAIN(TrayWindowX11Test)
#include "TrayWindowX11Test.moc"
