// The tray window and its schedule, with an injected clock, against the private test server.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/AppContext.h"
#include "app/UDm.h"
#include "app/USairBackup.h"
#include "app/components/ShadowLabel.h"
#include "app/components/TrayIcon.h"
#include "console/UBackup.h"
#include "platform/AppPaths.h"
#include "tests/gui/ScriptedPrompts.h"
#include "tests/support/LiveServer.h"

namespace fs = std::filesystem;
using testing_support::Exec;

namespace {

const std::string kDb = "gui_tray";

// Local time (the test runs with TZ=UTC) of 2024-03-05 at hh:mm:ss.
std::time_t At(int hh, int mm, int ss) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = hh, t.tm_min = mm, t.tm_sec = ss;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Runs action on the backup window once it is shown modally.
template <typename F>
void WhenBackupWindowOpens(F action) {
  QTimer::singleShot(0, [action] {
    auto* w = dynamic_cast<TFrmBackup*>(QApplication::activeModalWidget());
    if (!w) {
      QTimer::singleShot(10, [action] { WhenBackupWindowOpens(action); });
      return;
    }
    action(*w);
  });
}

}  // namespace

class TrayWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir* exeDir_ = nullptr;
  TScriptedPrompts prompts_;
  QList<int> exits_;
  std::time_t now_ = At(8, 30, 0);
  std::unique_ptr<app::TAppContext> context_;
  std::unique_ptr<TDM> dm_;
  int opened_ = 0;

  void WriteIni(const std::string& programacao) {
    std::ofstream(exeDir_->filePath("Admin.ini").toStdString())
        << "[LOCAL]\r\nSERVIDOR=" << testing_support::TestHost() << "\r\nPORTA=" << testing_support::TestPort()
        << "\r\nBANCO=" << kDb << "\r\nDIRECT=N\r\n[PROGRAMACAO]\r\n"
        << programacao;
  }
  // The data module as its deferred load leaves it.
  void LoadDataModule() {
    dm_->MyConnection1.Server = testing_support::TestHost();
    dm_->MyConnection1.Port = testing_support::TestPort();
    dm_->MyConnection1.Database = kDb;
  }
  // Closes every backup window that opens, counting them.
  void CloseBackupWindows() {
    WhenBackupWindowOpens([this](TFrmBackup& w) {
      ++opened_;
      w.close();
    });
  }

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
    Exec("CREATE TABLE cidades (Codigo INT, Nome VARCHAR(40))", kDb);
    Exec("INSERT INTO cidades VALUES (1, 'Lages')", kDb);
  }
  void cleanupTestCase() { Exec("DROP DATABASE IF EXISTS `" + kDb + "`"); }

  void init() {
    exeDir_ = new QTemporaryDir;
    prompts_ = TScriptedPrompts();
    exits_.clear();
    context_ = std::make_unique<app::TAppContext>(
        prompts_, [this] { return now_; }, [this](int code) { exits_ << code; }, exeDir_->path().toStdString());
    dm_ = std::make_unique<TDM>(*context_);
    opened_ = 0;
    now_ = At(8, 30, 0);
  }
  void cleanup() {
    dm_.reset();
    const QString unexpected = prompts_.shown.empty() ? QString() : prompts_.shown.front().text;
    QVERIFY2(prompts_.shown.empty(), qPrintable("a box the test did not expect: " + unexpected));
    context_.reset();
    delete exeDir_;
  }

  void startsMinimisedWithIconAndTimer() {
    TfrmSairBackup w(*context_);
    QVERIFY(!w.Ended());
    QVERIFY(w.windowState() & Qt::WindowMinimized);
    QVERIFY(w.JvTrayIcon1->Active());
    QVERIFY(w.JvTrayIcon1->Animated());
    QVERIFY(w.tmr1.isActive());
    QCOMPARE(w.tmr1.interval(), 30000);
    QCOMPARE(w.size(), QSize(465, 374));
    QCOMPARE(w.BitBtn2->geometry(), QRect(8, 327, 146, 41));
    QCOMPARE(w.BitBtn2->text(), QString("Copia de Segurança"));
    QCOMPARE(w.BitBtn1->geometry(), QRect(312, 330, 146, 41));
    QCOMPARE(w.BitBtn1->text(), QString("&Sair do Sistemas"));
    QCOMPARE(w.RxLabel1->Caption(), QString("Informações sobre Backup"));
    QCOMPARE(w.RichEdit1->document()->blockCount(), 14);
    QCOMPARE(w.RichEdit1->document()->findBlockByNumber(11).text(), QString("Desenvolvimento não "));
    QVERIFY(!w.RichEdit1->isEnabled());
  }

  void scheduleTimeText_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("expected");
    QTest::newRow("morning") << 8 << 5 << "08:05";
    QTest::newRow("evening") << 23 << 59 << "23:59";
  }
  // Run under the operator's locale and under C (see the CMake file).
  void scheduleTimeText() {
    QCOMPARE(QLocale::system().name(), qEnvironmentVariable("EXPECTED_SYSTEM_LOCALE"));
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, expected);
    now_ = At(hour, minute, 42);
    QCOMPARE(TfrmSairBackup(*context_).HoraAtual(), expected);
  }

  void matchingTickOpensTheWindowAndTheScheduleGoesOn() {
    WriteIni("horaprog=\r\nhoraprog01=8:30\r\nhoraprog02=08:30\r\nhoraprog03=08:30:00\r\n");
    LoadDataModule();
    TfrmSairBackup w(*context_);
    w.show();
    CloseBackupWindows();
    w.tmr1Timer();
    QCOMPARE(opened_, 1);
    // Closed without a run: the company table is still open, so its name is shown.
    QCOMPARE(w.windowTitle(), QString("Atualizado 17-04-2023 / 15:30  - Nome do Usuario :  - Mercadinho"));
    QVERIFY(w.tmr1.isActive());
    QVERIFY(w.JvTrayIcon1->Active());
    QVERIFY(w.JvTrayIcon1->Animated());
    QVERIFY(!w.isVisible());
    // Closed quickly, the same minute matches again at the next tick.
    CloseBackupWindows();
    now_ += 30;
    w.tmr1Timer();
    QCOMPARE(opened_, 2);
    // Another minute does not.
    now_ = At(8, 31, 0);
    w.tmr1Timer();
    QCOMPARE(opened_, 2);
  }

  void emptySlotsNeverMatchButEveryTickHides() {
    WriteIni("horaprog=\r\n");
    TfrmSairBackup w(*context_);
    w.show();
    QTest::qWait(1);
    w.tmr1Timer();
    QCOMPARE(opened_, 0);
    QVERIFY(!w.isVisible());
    QVERIFY(w.tmr1.isActive());
  }

  void scheduledOpeningThatCannotConnectKeepsTheSchedule() {
    WriteIni("horaprog=08:30\r\n");
    dm_->MyConnection1.Server = "127.0.0.1";
    dm_->MyConnection1.Port = 1;
    TfrmSairBackup w(*context_);
    w.tmr1Timer();
    QCOMPARE(opened_, 0);
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    QVERIFY(w.tmr1.isActive());
    QVERIFY(w.JvTrayIcon1->Active());
  }

  void completedManualRunRestoresTimerAndIcon() {
    WriteIni("horaprog=\r\n");
    LoadDataModule();
    TfrmSairBackup w(*context_);
    w.show();
    char tmpl[] = "/tmp/tarvix-traytest-XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    const QString folder = QString::fromUtf8(tmpl);
    WhenBackupWindowOpens([&](TFrmBackup& b) {
      // A tick inside the manual window compares, hides the tray window and goes on.
      w.tmr1Timer();
      QVERIFY(!w.isVisible());
      prompts_.folderAnswers.push_back(folder);
      b.btnLocalSalvarClick();
      b.btnOKClick();
    });
    w.BitBtn2Click();
    QVERIFY(prompts_.Take().folder);
    const Prompt done = prompts_.Take();
    QVERIFY2(done.text.startsWith("Backup completo em: " + folder + "/"), qPrintable(done.text));
    QVERIFY(w.tmr1.isActive());
    QVERIFY(w.JvTrayIcon1->Active());
    QVERIFY(!dm_->MyConnection1.Connected());
    fs::remove_all(tmpl);
  }

  void unattendedRunWithPasta() {
    char tmpl[] = "/tmp/tarvix-traytest-XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    WriteIni("horaprog=08:30\r\nPASTA=" + std::string(tmpl) + "\r\n");
    LoadDataModule();
    TfrmSairBackup w(*context_);
    w.tmr1Timer();
    const Prompt done = prompts_.Take();
    QVERIFY2(done.text.startsWith("Backup completo em: "), qPrintable(done.text));
    fs::path runFolder;
    for (const auto& e : fs::directory_iterator(tmpl))
      if (e.is_directory()) runFolder = e.path();  // beside it: the run log and the folder's lock
    QVERIFY(fs::exists(runFolder / "cidades.sql"));
    QVERIFY(fs::exists(runFolder / "tabelasbackup.sql"));
    // The run closed the company table, so the caption ends with the separator alone.
    QCOMPARE(w.windowTitle(), QString("Atualizado 17-04-2023 / 15:30  - Nome do Usuario :  - "));
    QVERIFY(w.tmr1.isActive());
    // The icon tells when the last complete backup was made, and raised no notice.
    QCOMPARE(w.JvTrayIcon1->Hint(), QString("Último backup completo: 05/03/2024 08:30"));
    QVERIFY(w.JvTrayIcon1->LastNoticeTitle().isEmpty());
    // The same slot in the same minute does not run unattended again: the window waits.
    CloseBackupWindows();
    now_ += 30;
    w.tmr1Timer();
    QCOMPARE(opened_, 1);
    fs::remove_all(tmpl);
  }

  // A slot that passed while the program was not running runs once, unattended, as soon as a
  // tick notices; a later tick does not run it again.
  void missedSlotRunsOnce() {
    char tmpl[] = "/tmp/tarvix-traytest-XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    WriteIni("horaprog=07:00\r\nhoraprog01=23:00\r\nPASTA=" + std::string(tmpl) + "\r\n");
    LoadDataModule();
    TfrmSairBackup w(*context_);
    w.tmr1Timer();  // 08:30: the 07:00 slot was missed
    const Prompt done = prompts_.Take();
    QVERIFY2(done.text.startsWith("Backup completo em: "), qPrintable(done.text));
    QCOMPARE(w.JvTrayIcon1->Hint(), QString("Último backup completo: 05/03/2024 08:30"));
    CloseBackupWindows();
    now_ += 60;
    LoadDataModule();
    w.tmr1Timer();
    QCOMPARE(opened_, 0);
    QVERIFY(prompts_.shown.empty());
    fs::remove_all(tmpl);
  }
};

QTEST_MAIN(TrayWindowTest)
#include "TrayWindowTest.moc"
