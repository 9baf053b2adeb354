// The backup window as the operator meets it, against the private test server: what it shows,
// which boxes it opens, and the files it leaves on disk.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/MyQuery.h"
#include "app/AppContext.h"
#include "app/Prompts.h"
#include "app/UDm.h"
#include "console/UBackup.h"
#include "platform/AppPaths.h"
#include "tests/gui/ScriptedPrompts.h"
#include "tests/support/LiveServer.h"

namespace fs = std::filesystem;
using app::TMsgKind;
using testing_support::Exec;

namespace {

// Stands for the opener: records the end of a run that the window reports.
struct FakeTray {
  // Each run end the window reports through SetOnRunEnd appends one "end", so a list holding
  // exactly one entry shows the window signalled its end once.
  QStringList calls;
  void Attach(TFrmBackup& w) {
    // The lambda captures this, so the tray has to outlive the window's callbacks; in every test
    // the tray is declared before the window and is therefore destroyed after it.
    w.SetOnRunEnd([this] { calls << "end"; });
  }
};

// Binary mode keeps the scripts' CRLF line ends intact, so comparisons against the CRLF constants
// below are byte for byte.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Lines that open every table script; a view's script holds only these followed by kEpilogue.
const char* kPrologue =
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
// Closing lines that set back the values the prologue saved; in a table's script they follow the
// data and one blank CRLF line.
const char* kEpilogue =
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n";

// 2 + 58 gives 60 characters against the VARCHAR(50) descricao column, so the work table can keep
// only its first 50 (see wholeRun).
const std::string kLongName = "t_" + std::string(58, 'l');  // longer than the work table's column

// The memo's lines; an empty memo has none.
QStringList Lines(QPlainTextEdit* memo) {
  const QString text = memo->toPlainText();
  // A fresh memo still has one empty block, and splitting its empty text would give one empty
  // string, which would not equal an expected empty list.
  return text.isEmpty() && memo->document()->blockCount() == 1 ? QStringList() : text.split('\n');
}

// Fixed local time 2023-07-31 19:30:05.
std::time_t FixedTime() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 123 and 6 give 2023 and July; the window title
  // then reads 31-07-2023 / 19:30 and the run folder is named 20230731193005.
  t.tm_year = 123, t.tm_mon = 6, t.tm_mday = 31, t.tm_hour = 19, t.tm_min = 30, t.tm_sec = 5;
  // -1 lets mktime work out daylight saving itself, so this wall-clock time is kept whatever the
  // local zone's rules.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Builds the company settings table with one row whose Nome is the store name the window shows
// after "Loja : ".
void CreateCompanyTable(const std::string& db, const std::string& nome) {
  Exec(
      "CREATE TABLE configuracao (Controle INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(50), "
      "Endereco VARCHAR(50), Bairro VARCHAR(40), Cidade VARCHAR(40), Estado VARCHAR(2), Cep VARCHAR(8), "
      "Tel1 VARCHAR(15), Tel2 VARCHAR(15), Fax VARCHAR(15), Email VARCHAR(50), Setor VARCHAR(50), "
      "Cpf VARCHAR(14), Cnpj VARCHAR(15), Insc VARCHAR(15), NomeResponsavel VARCHAR(50), Email02 VARCHAR(50))",
      db);
  Exec("INSERT INTO configuracao (Nome) VALUES ('" + nome + "')", db);
}

// The run records each backed-up name in descricao, VARCHAR(50); without this table a run stops
// before any table is dumped (see errorBeforeTheTablesLeavesTheWindowOpen).
void CreateWorkTable(const std::string& db) {
  Exec("CREATE TABLE tabelasbackup (id INT AUTO_INCREMENT PRIMARY KEY, descricao VARCHAR(50))", db);
}

// Tables and views of the schema in the catalogue's order, as the window lists them.
std::vector<std::pair<std::string, bool>> Catalogue(const std::string& db) {
  // A connection of its own, so the lookup never runs on the window's connections.
  auto c = testing_support::MakeConnection(false, db);
  c->Open();
  db::TMyQuery q(c.get());
  // There is no ORDER BY, so rows come in the server's order; the expectations in wholeRun are
  // built in this same order.
  q.SetSQL("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.tables where (table_schema =:s) ");
  q.ParamByName("s").SetAsString(db);
  q.Open();
  std::vector<std::pair<std::string, bool>> names;
  for (q.First(); !q.Eof(); q.Next())
    names.push_back({q.FieldByName("TABLE_NAME").AsString(), q.FieldByName("TABLE_TYPE").AsString() == "VIEW"});
  return names;
}

// Reads the variable on the given connection, so it shows what that connection set for its own
// session rather than the server default; variable is spliced into the SQL and is only ever a
// fixed name here.
std::string SessionValue(db::TMyConnection& c, const std::string& variable) {
  db::TMyQuery q(&c);
  q.SetSQL("SELECT @@SESSION." + variable);
  q.Open();
  return q.Fields(0).AsString();
}

std::vector<std::string> WorkTableNames(const std::string& db) {
  auto c = testing_support::MakeConnection(false, db);
  c->Open();
  db::TMyQuery q(c.get());
  // ORDER BY id returns the names in the order they were inserted, which wholeRun compares with
  // the catalogue's order.
  q.SetSQL("SELECT descricao FROM tabelasbackup ORDER BY id");
  q.Open();
  std::vector<std::string> names;
  for (q.First(); !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
  return names;
}

}  // namespace

class BackupWindowTest : public QObject {
  Q_OBJECT

 private:
  // The program's folder for one test: made in init and deleted in cleanup, taking Admin.ini and
  // the backup folder written into it along with it.
  QTemporaryDir* exeDir_ = nullptr;
  // Records every box and folder chooser the code opens and answers them from queued answers;
  // tests Take() the records in the order they were opened.
  TScriptedPrompts prompts_;
  // Exit codes passed to the context's exit callback, collected here so the process is not ended.
  QList<int> exits_;
  // Built in init around prompts_, the fixed clock and exits_; every window and data module in a
  // test is given it.
  std::unique_ptr<app::TAppContext> context_;

  // u8path reads the Qt path as UTF-8, so a folder with non-ASCII characters maps to the same
  // place on disk.
  fs::path Exe() const { return fs::u8path(exeDir_->path().toStdString()); }

  // Writes Admin.ini with CRLF line ends; direct defaults to "N", nullptr leaves the DIRECT line
  // out entirely, and port 0 means the test server's own port.
  void WriteIni(const std::string& db, const char* direct = "N", unsigned port = 0) {
    std::ofstream ini(Exe() / "Admin.ini", std::ios::binary);
    ini << "[LOCAL]\r\nSERVIDOR=" << testing_support::TestHost()
        << "\r\nPORTA=" << (port ? port : testing_support::TestPort()) << "\r\nBANCO=" << db << "\r\n";
    if (direct) ini << "DIRECT=" << direct << "\r\n";
    ini << "[PROGRAMACAO]\r\nhoraprog=19:30\r\nhoraprog02=07:05\r\n";
  }

  template <typename W>
  static W* Child(QWidget& w, const char* name) {
    // qFatal aborts the whole test run, so a renamed control fails at once instead of being
    // dereferenced as null later.
    W* c = w.findChild<W*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
  }

  // Runs action inside the run, as a nested event would, when the first table starts.
  template <typename F>
  static void DuringFirstTable(TFrmBackup& w, F action) {
    // ProgressBar2 counts tables; in wholeRun it ends at the catalogue's total.
    auto* bar = Child<QProgressBar>(w, "ProgressBar2");
    // The handle is shared so the lambda can disconnect itself; bar is the context object, so the
    // connection also goes away with the window.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(bar, &QProgressBar::valueChanged, bar, [connection, action](int v) {
      // Only the step to 1 triggers the action; later values pass untouched because the connection
      // is gone after the first hit.
      if (v != 1) return;
      // Disconnecting before action runs keeps a value change made inside action from calling it a
      // second time.
      QObject::disconnect(*connection);
      action();
    });
  }

  // Chooses a folder through the chooser and presses "Gerar", as the operator would.
  void ChooseAndRun(TFrmBackup& w, const QString& folder) {
    // The answer must be queued before the click, because the chooser is answered during the click
    // itself.
    prompts_.folderAnswers.push_back(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btnLocalSalvar"), Qt::LeftButton);
    // Consumes the chooser's record, so cleanup does not count it as an unexpected box.
    QVERIFY(prompts_.Take().folder);
    QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    // Returns only once EmExecucao is false, that is, after the run has finished.
    WaitForRunEnd(w);
  }

  // The run works on a thread of its own; the window shows its end.
  static void WaitForRunEnd(TFrmBackup& w) { QTRY_VERIFY_WITH_TIMEOUT(!w.EmExecucao(), 120000); }

 private slots:
  void initTestCase() {
    QString missing;
    try {
      // TestPort throws when the test server is not configured; its message becomes the failure
      // text, and a failure in initTestCase stops the remaining slots from running.
      testing_support::TestPort();
    } catch (const std::exception& e) {
      missing = e.what();
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
  }

  void init() {
    // Each test gets its own program folder, so ini files and backup folders never carry over from
    // one test to the next.
    exeDir_ = new QTemporaryDir;
    // Drops queued answers and recorded boxes left over from the previous test.
    prompts_ = TScriptedPrompts();
    exits_.clear();
    // FixedTime is the clock, so every name built from the time is known in advance; the exit
    // callback records the code rather than ending the process.
    context_ = std::make_unique<app::TAppContext>(
        prompts_, FixedTime, [this](int code) { exits_ << code; }, exeDir_->path().toStdString());
  }

  void cleanup() {
    // Fails a test that left a folder chooser without a queued answer.
    QVERIFY2(!prompts_.unansweredFolder, "a folder chooser the test did not expect");
    const QString unexpected = prompts_.shown.empty() ? QString() : prompts_.shown.front().text;
    // Every box a test expects must be Take()n; the first one left over is named in the failure
    // message.
    QVERIFY2(prompts_.shown.empty(), qPrintable("a box the test did not expect: " + unexpected));
    // The context is released before the folder it was given is deleted.
    context_.reset();
    delete exeDir_;
  }

  void missingIniEndsTheProgram() {
    // No Admin.ini was written, so constructing the window is itself enough to open the fatal box.
    TFrmBackup w(*context_);
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    QCOMPARE(box.caption, QString("ERRO FALTAL"));
    QCOMPARE(box.text,
             QString("Está faltando um ou mais arquivos acessórios (INI).\r\n\r\nO Sistema não pode ser iniciado !"));
    // The program asks to exit with code 0 even for this fatal error, and the backup folder is
    // still created.
    QCOMPARE(exits_, QList<int>{0});
    QVERIFY(fs::is_directory(Exe() / "backup"));
  }

  void missingIniExitCodeOfTheProgram() {
    QProcess probe;
    // EXIT_PROBE is a separate executable given the program folder; it prints caption and text
    // joined by "|", and its real exit code can be checked, which the in-process callback cannot
    // show.
    probe.start(EXIT_PROBE, {exeDir_->path()});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
             QString("ERRO FALTAL|Está faltando um ou mais arquivos acessórios (INI).\r\n\r\nO Sistema não pode ser "
                     "iniciado !"));
  }

  void setUp_data() {
    QTest::addColumn<QString>("direct");
    QTest::addColumn<bool>("companyLoaded");
    QTest::addColumn<bool>("expectDirect");
    // Only an exact "S" turns direct mode on; a lower-case "s" or a missing key leaves it off.
    // companyLoaded decides whether the data module's timer is fired by hand.
    QTest::newRow("S, company loaded") << "S" << true << true;
    QTest::newRow("N, company not loaded yet") << "N" << false << false;
    QTest::newRow("lower-case s") << "s" << true << false;
    QTest::newRow("no key") << QString() << true << false;
  }

  void setUp() {
    QFETCH(QString, direct);
    QFETCH(bool, companyLoaded);
    QFETCH(bool, expectDirect);
    const std::string db = "gui_setup";
    testing_support::RecreateDatabase(db);
    CreateCompanyTable(db, "Padaria São João");
    const std::string key = direct.toStdString();
    // A null QString means no DIRECT line at all; key keeps the string behind c_str alive while
    // WriteIni runs.
    WriteIni(db, direct.isNull() ? nullptr : key.c_str());

    TDM dm(*context_);
    // The module arms a 10000 ms timer to load the company; firing it by hand stops it, while
    // leaving it unfired keeps it armed and the name empty.
    QVERIFY(dm.tmr1.isActive());
    QCOMPARE(dm.tmr1.interval(), 10000);
    if (companyLoaded) dm.tmr1Timer();
    QCOMPARE(dm.tmr1.isActive(), !companyLoaded);
    QCOMPARE(dm.tbconfiguracaoNome(), companyLoaded ? std::string("Padaria São João") : std::string());
    dm.Carregahora();
    // horaprog fills slot 0 and horaprog02 fills slot 2; with this ini, slots 1 and 3 stay empty.
    QCOMPARE(dm.HorasProgramadas, (std::array<std::string, 4>{"19:30", "", "07:05", ""}));

    TFrmBackup w(*context_);
    // The date and time come from FixedTime: 2023-07-31 19:30:05 is shown as 31-07-2023 / 19:30,
    // with the seconds dropped.
    QCOMPARE(w.windowTitle(), QString("Tarvix - Backup - 31-07-2023 / 19:30"));
    QCOMPARE(Child<QLabel>(w, "Panel1")->text(),
             companyLoaded ? QString("Loja : Padaria São João") : QString("Loja : "));
    // Both connections are opened in the constructor, and the dump is bound to conServidor.
    QVERIFY(w.MyConnection1.Connected() && w.conServidor.Connected());
    QCOMPARE(w.MyConnection1.Options.Direct, expectDirect);
    QCOMPARE(w.conServidor.Options.Direct, expectDirect);
    QCOMPARE(w.MyDump1.Connection(), &w.conServidor);
    // A nested run gives up on the work table's lock; a held-up run is not cut off.
    QCOMPARE(SessionValue(w.MyConnection1, "lock_wait_timeout"), std::string("30"));
    // 28800 seconds, eight hours, for both the write and the read timeout.
    QCOMPARE(SessionValue(w.conServidor, "net_write_timeout"), std::string("28800"));
    QCOMPARE(SessionValue(w.conServidor, "net_read_timeout"), std::string("28800"));
    // After a good connect, "Gerar" stays hidden until a folder is chosen (see folderChoice).
    QVERIFY(Child<QPushButton>(w, "btnOK")->isHidden());
    QVERIFY(fs::is_directory(Exe() / "backup"));
    QVERIFY(exits_.isEmpty());
  }

  void dataModuleLoadThatFails() {
    // A database that does not exist on the server, so the module's load fails.
    WriteIni("gui_nao_existe");
    TDM dm(*context_);
    // The load runs only when the timer fires; calling the handler directly makes the failure
    // happen now.
    dm.tmr1Timer();
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    QVERIFY2(box.text.contains("gui_nao_existe"), qPrintable(box.text));
    // Not retried, but the settings stay for the schedule's later connect.
    QVERIFY(!dm.tmr1.isActive());
    QCOMPARE(dm.MyConnection1.Database, std::string("gui_nao_existe"));
    QVERIFY(dm.MyConnection1.Options.Direct);
    QCOMPARE(dm.tbconfiguracaoNome(), std::string());
  }

  void layoutAsDesigned() {
    // The failed connect leaves an error box, which is taken here without being checked.
    WriteIni("gui_nao_existe");
    TFrmBackup w(*context_);
    prompts_.Take();  // the unknown database, covered below
    QCOMPARE(w.size(), QSize(426, 353));
    // The expected geometry and text of each control; {} marks controls whose text is not
    // compared.
    const struct {
      const char* name;
      QRect geometry;
      QString text;
    } controls[] = {
        {"Panel1", {0, 0, 426, 41}, "Panel1"},     {"edtPasta", {4, 63, 337, 19}, ""},
        {"btnLocalSalvar", {359, 53, 49, 41}, ""}, {"btnOK", {4, 98, 75, 25}, "&Gerar"},
        {"ProgressBar2", {4, 135, 408, 17}, {}},   {"lblProgress2", {4, 158, 405, 13}, "Arquivos a serem copiados\r\n"},
        {"ProgressBar1", {4, 177, 408, 17}, {}},   {"lblProgress1", {4, 200, 408, 13}, "0%"},
        {"mmoMensagens", {3, 232, 400, 104}, {}},
    };
    for (const auto& c : controls) {
      QWidget* widget = Child<QWidget>(w, c.name);
      QCOMPARE(widget->geometry(), c.geometry);
      // Only labels and push buttons have their text compared; the line edit, the bars and the
      // memo are checked by geometry alone.
      if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), c.text);
      if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), c.text);
    }
    QCOMPARE(Child<QLabel>(w, "lblPastaBackup")->pos(), QPoint(4, 44));
    QCOMPARE(Child<QLabel>(w, "lblPastaBackup")->text(), QString("Pasta do Back-up"));
    QCOMPARE(Child<QLabel>(w, "Panel1")->palette().color(QPalette::Window), QColor(0, 128, 192));
    QVERIFY(Child<QPlainTextEdit>(w, "mmoMensagens")->isReadOnly());
  }

  void connectionThatFails() {
    WriteIni("gui_nao_existe");
    TFrmBackup w(*context_);
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    // Error 1049 is reported under a Portuguese prefix followed by the server's own message, which
    // names the database.
    QVERIFY2(box.text.startsWith("O banco de dados não existe no servidor MySQL (erro 1049): ") &&
                 box.text.contains("gui_nao_existe"),
             qPrintable(box.text));
    // Panel1 keeps its designer text because no company name was loaded.
    QCOMPARE(Child<QLabel>(w, "Panel1")->text(), QString("Panel1"));
    // Unlike after a good connect (see setUp), "Gerar" is left visible after a failed one.
    QVERIFY(!Child<QPushButton>(w, "btnOK")->isHidden());
    QVERIFY(!w.conServidor.Connected());
    QVERIFY(exits_.isEmpty());
  }

  void folderChoice() {
    const std::string db = "gui_folder";
    testing_support::RecreateDatabase(db);
    WriteIni(db);
    TFrmBackup w(*context_);
    w.show();
    auto* edt = Child<QLineEdit>(w, "edtPasta");
    auto* choose = Child<QPushButton>(w, "btnLocalSalvar");
    auto* gerar = Child<QPushButton>(w, "btnOK");

    // A typed path is the chooser's start, but does not reveal "Gerar" by itself.
    QTest::keyClicks(edt, "/tmp/digitada");
    QVERIFY(gerar->isHidden());
    prompts_.folderAnswers.push_back(QString("/tmp/escolhida"));
    QTest::mouseClick(choose, Qt::LeftButton);
    Prompt p = prompts_.Take();
    QVERIFY(p.folder);
    QCOMPARE(p.caption, QString("Pasta do Back-up"));
    QCOMPARE(p.text, QString("Selecione"));
    // The typed text becomes the chooser's start folder.
    QCOMPARE(p.start, QString("/tmp/digitada"));
    QCOMPARE(edt->text(), QString("/tmp/escolhida"));
    QVERIFY(!gerar->isHidden() && gerar->isEnabled());

    // Cancelling empties the field and warns; "Gerar" keeps its state.
    prompts_.folderAnswers.push_back(QString());
    QTest::mouseClick(choose, Qt::LeftButton);
    // This time the chooser starts at the folder chosen before.
    QCOMPARE(prompts_.Take().start, QString("/tmp/escolhida"));
    p = prompts_.Take();
    QCOMPARE(p.kind, TMsgKind::Warning);
    QCOMPARE(p.caption, QString("Aviso"));
    QCOMPARE(p.text, QString("Selecione a pasta do Backup"));
    QCOMPARE(edt->text(), QString());
    QVERIFY(!gerar->isHidden());

    // "Gerar" with no folder warns and starts nothing.
    QTest::mouseClick(gerar, Qt::LeftButton);
    p = prompts_.Take();
    QCOMPARE(p.text, QString("Selecione a pasta do Backup"));
    QVERIFY(w.isVisible());
    // The connection stays open, so a later "Gerar" can still run.
    QVERIFY(w.conServidor.Connected());
  }

  void wholeRun() {
    const std::string db = "gui_run";
    testing_support::RecreateDatabase(db);
    CreateCompanyTable(db, "Mercado Azul");
    CreateWorkTable(db);
    // Mixed content, each part checked below: a two-row table, a 300-row table, an empty table
    // named con, a name longer than the work column, and a view.
    Exec("CREATE TABLE pedidos (id INT PRIMARY KEY, cliente VARCHAR(20))", db);
    Exec("INSERT INTO pedidos VALUES (1, 'Ana'), (2, 'José')", db);
    Exec("CREATE TABLE itens (pedido INT, qtd INT)", db);
    // seq_1_to_300 supplies the values 1 to 300; seq % 2 + 1 splits them between pedidos 1 and 2.
    Exec("INSERT INTO itens SELECT seq % 2 + 1, seq FROM seq_1_to_300", db);
    Exec("CREATE TABLE con (id INT)", db);
    Exec("CREATE TABLE `" + kLongName + "` (id INT)", db);
    Exec("INSERT INTO `" + kLongName + "` VALUES (7)", db);
    Exec("CREATE VIEW v_pedidos AS SELECT id FROM pedidos", db);
    // "S" puts both of the window's connections in direct mode for this run.
    WriteIni(db, "S");
    QTemporaryDir target;
    const QString other = target.path() + "/outra";
    // A second, existing folder that is chosen during the run; it must stay empty.
    fs::create_directories(other.toStdString());

    TDM dm(*context_);
    // Loads the company now, so the end-of-run checks can see the module's connection and table
    // closed.
    dm.tmr1Timer();
    FakeTray tray;
    TFrmBackup w(*context_);
    tray.Attach(w);
    w.show();
    // Waits until the window is really on screen before its buttons are clicked.
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // During the run the operator chooses another folder and presses "Gerar" again: the
    // running run keeps its folder and no second run starts.
    DuringFirstTable(w, [&] {
      prompts_.folderAnswers.push_back(other);
      QTest::mouseClick(Child<QPushButton>(w, "btnLocalSalvar"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    });
    // This answer is used by the click below, before the run starts; other is queued only inside
    // the nested action, once the first table has started.
    prompts_.folderAnswers.push_back(target.path());
    QTest::mouseClick(Child<QPushButton>(w, "btnLocalSalvar"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    WaitForRunEnd(w);

    // The run's subfolder is FixedTime's year, month, day, hour, minute and second:
    // 20230731193005.
    const std::string folder = target.path().toStdString() + "/20230731193005/";
    // Two chooser records, one from before the run and one from during it, and only one end box
    // after them, so the second "Gerar" started no run.
    QVERIFY(prompts_.Take().folder);
    QVERIFY(prompts_.Take().folder);
    const Prompt done = prompts_.Take();
    QCOMPARE(done.kind, TMsgKind::Plain);
    QCOMPARE(done.text, "Backup completo em: " + QString::fromStdString(folder));
    QVERIFY(fs::is_empty(other.toStdString()));

    const auto catalogue = Catalogue(db);
    QStringList expected;
    for (const auto& [name, view] : catalogue) {
      // con is written under another file name, which the memo announces on a line of its own.
      const std::string file = name == "con" ? "@0063on.sql" : name + ".sql";
      QVERIFY2(fs::is_regular_file(folder + file), file.c_str());
      if (view) {
        // A view's script carries no data, only the prologue and the epilogue.
        QCOMPARE(ReadFile(folder + file), std::string(kPrologue) + kEpilogue);
        continue;
      }
      // Builds the expected memo: a blank line and "***** Gerando SQL" before the first table
      // line; once that line is in (size 3), a blank line and "***** Gravando SQL" follow, then
      // the remaining tables. For tables a, b it gives "", Gerando, a, "", Gravando, b; views add
      // no lines.
      if (expected.isEmpty())
        expected << ""
                 << "***** Gerando SQL";
      expected << QString::fromStdString("* Tabela = 0 - " + name);
      if (expected.size() == 3)
        expected << ""
                 << "***** Gravando SQL";
      // The rename line comes right after con's own table line.
      if (name == "con") expected << "* Tabela con gravada como @0063on.sql";
    }
    QCOMPARE(Lines(Child<QPlainTextEdit>(w, "mmoMensagens")), expected);
    // One INSERT with its column list per row, each ending in CRLF, then a blank CRLF line before
    // the epilogue.
    QCOMPARE(ReadFile(folder + "pedidos.sql"), std::string(kPrologue) +
                                                   "INSERT INTO pedidos(id, cliente) VALUES (1,'Ana');\r\n"
                                                   "INSERT INTO pedidos(id, cliente) VALUES (2,'José');\r\n"
                                                   "\r\n" +
                                                   kEpilogue);
    // One script per table, the manifest and the structure's folder.
    QCOMPARE(static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
             catalogue.size() + 2);
    QVERIFY(fs::is_regular_file(folder + "manifesto.json"));
    QVERIFY(fs::is_regular_file(folder + "estrutura/tabelas.sql"));

    // The work table holds every name, cut to its column; its own script holds them as dumped.
    std::vector<std::string> listed;
    // Names are cut to 50 characters, the width of descricao, so kLongName is listed by its first
    // 50.
    for (const auto& entry : catalogue) listed.push_back(entry.first.substr(0, 50));
    QCOMPARE(WorkTableNames(db), listed);
    const std::string own = ReadFile(folder + "tabelasbackup.sql");
    // Each name must appear as a quoted value ending a row of the work table's own script, so that
    // table is dumped only after every name, its own included, was recorded.
    for (const std::string& name : listed)
      QVERIFY2(own.find("'" + name + "');\r\n") != std::string::npos, name.c_str());

    // The totals include views, since the catalogue lists them; here that is 7 entries
    // (configuracao, tabelasbackup, pedidos, itens, con, the long name, v_pedidos).
    const int total = static_cast<int>(catalogue.size());
    QCOMPARE(Child<QProgressBar>(w, "ProgressBar2")->value(), total);
    QCOMPARE(Child<QProgressBar>(w, "ProgressBar2")->maximum(), total);
    // Note the two spaces before "Total"; with 7 entries the label reads "Arquivos Copiados : 7 /
    // Total de Arquivos : 7".
    QCOMPARE(Child<QLabel>(w, "lblProgress2")->text(),
             QString("Arquivos Copiados : %1 /  Total de Arquivos : %1").arg(total));
    QCOMPARE(Child<QProgressBar>(w, "ProgressBar1")->value(), 100);
    QCOMPARE(Child<QLabel>(w, "lblProgress1")->text(), QString("100%"));

    // At the end both window connections and the data module's connection and table are closed,
    // the tray saw one end, and the window has hidden itself.
    QVERIFY(!w.MyConnection1.Connected() && !w.conServidor.Connected());
    QVERIFY(!dm.MyConnection1.Connected() && !dm.tbconfiguracao.Active());
    QCOMPARE(tray.calls, QStringList{"end"});
    QVERIFY(!w.isVisible());
  }

  void failingTableDoesNotStopTheRun() {
    const std::string db = "gui_falha";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    // clientes has one row; pedidos is dropped once the first table starts.
    Exec("CREATE TABLE clientes (id INT)", db);
    Exec("INSERT INTO clientes VALUES (1)", db);
    Exec("CREATE TABLE pedidos (id INT)", db);
    WriteIni(db);
    QTemporaryDir target;
    FakeTray tray;
    TFrmBackup w(*context_);
    tray.Attach(w);
    w.show();

    // The table goes away after the list was read, so its dump fails.
    DuringFirstTable(w, [&] { Exec("DROP TABLE pedidos", db); });
    ChooseAndRun(w, target.path());

    const std::string folder = target.path().toStdString() + "/20230731193005/";
    // After "Backup incompleto em:" and a blank line comes the failed table's name and the
    // server's error 1146 in Portuguese.
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Warning);
    QCOMPARE(box.text,
             "Backup incompleto em: " + QString::fromStdString(folder) +
                 "\r\n\r\npedidos: A tabela não existe no servidor MySQL (erro 1146): Table 'gui_falha.pedidos' "
                 "doesn't exist");
    QVERIFY(Lines(Child<QPlainTextEdit>(w, "mmoMensagens")).filter("* Erro na tabela pedidos: ").size() == 1);
    // The failed table's partial script is kept as .incompleto, never as .sql, and the other
    // tables are still written.
    QVERIFY(fs::is_regular_file(folder + "pedidos.sql.incompleto"));
    QVERIFY(!fs::exists(folder + "pedidos.sql"));
    QVERIFY(fs::is_regular_file(folder + "clientes.sql"));
    QVERIFY(fs::is_regular_file(folder + "tabelasbackup.sql"));
    QCOMPARE(tray.calls, QStringList{"end"});
    // A failure in one table still lets the run end normally: the window hides and disconnects.
    QVERIFY(!w.isVisible() && !w.conServidor.Connected());
  }

  void repeatedNameAcrossRunsIsNotAnnouncedAgain() {
    const std::string db = "gui_repete";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    WriteIni(db);
    QTemporaryDir target;
    // Both runs use the same fixed time, so both write into the same 20230731193005 folder of
    // target.
    for (int run = 0; run < 2; ++run) {
      TFrmBackup w(*context_);
      w.show();
      ChooseAndRun(w, target.path());
      // Only the box's opening words are compared; the rest of its text is the folder path.
      QCOMPARE(prompts_.Take().text.left(20), QString("Backup completo em: "));
      // The second run's memo holds only the two headings with their blank lines, and no table
      // line at all.
      if (run == 1)
        QCOMPARE(Lines(Child<QPlainTextEdit>(w, "mmoMensagens")),
                 (QStringList{"", "***** Gerando SQL", "", "***** Gravando SQL"}));
    }
  }

  void errorBeforeTheTablesLeavesTheWindowOpen() {
    const std::string db = "gui_sem_tabela";
    // The schema has no tabelasbackup, so the run fails before any table is dumped.
    testing_support::RecreateDatabase(db);
    WriteIni(db);
    QTemporaryDir target;
    FakeTray tray;
    TFrmBackup w(*context_);
    tray.Attach(w);
    w.show();
    ChooseAndRun(w, target.path());
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    QVERIFY2(box.text.startsWith("A tabela não existe no servidor MySQL (erro 1146): ") &&
                 box.text.contains("tabelasbackup"),
             qPrintable(box.text));
    // The window stays open and connected, the tray hears of no end, and "Gerar" is hidden again.
    QVERIFY(w.isVisible() && w.conServidor.Connected());
    QVERIFY(tray.calls.isEmpty());
    QVERIFY(Child<QPushButton>(w, "btnOK")->isHidden());
    // The run folder already exists when the error comes (is_empty would throw otherwise), and
    // nothing is written into it.
    QVERIFY(fs::is_empty(target.path().toStdString() + "/20230731193005"));
  }

  void folderThatCannotBeCreated() {
    const std::string db = "gui_sem_pasta";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    WriteIni(db);
    QTemporaryDir target;
    // A regular file chosen as the folder, so making the run folder under it fails with ENOTDIR.
    const QString file = target.filePath("arquivo");
    std::ofstream(file.toStdString()) << "x";
    TFrmBackup w(*context_);
    w.show();
    ChooseAndRun(w, file);
    const Prompt box = prompts_.Take();
    QCOMPARE(box.kind, TMsgKind::Error);
    // The message joins the path and the system's strerror text for ENOTDIR.
    QCOMPARE(box.text, "Não foi possível criar a pasta " + file + ": " + QString::fromUtf8(std::strerror(ENOTDIR)));
    // The window stays open for another try.
    QVERIFY(w.isVisible());
  }

  // A script the system refuses to write: the table's line and the end box say so in Portuguese,
  // with the script's path and the system's own reason.
  void writeFailureIsWordedInPortuguese() {
    const std::string db = "gui_disco_cheio";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    Exec("CREATE TABLE itens (id INT)", db);
    Exec("INSERT INTO itens VALUES (1)", db);
    WriteIni(db);
    QTemporaryDir target;
    // Known in advance thanks to FixedTime, so the trap can be placed inside this folder.
    const std::string folder = target.path().toStdString() + "/20230731193005/";
    TFrmBackup w(*context_);
    w.show();
    // The run folder is new, so the trap is laid once it exists, as the first table (itens, in
    // the catalogue's order) starts.
    DuringFirstTable(w, [&] { fs::create_symlink("/dev/full", folder + "itens.sql.tmp"); });  // every write fails
    ChooseAndRun(w, target.path());
    // The trap is laid at itens.sql.tmp, yet the expected text names itens.sql.
    const QString failure = "itens: Falha ao gravar " + QString::fromStdString(folder) +
                            "itens.sql: " + QString::fromUtf8(std::strerror(ENOSPC));
    const Prompt box = prompts_.Take();
    QCOMPARE(box.text, "Backup incompleto em: " + QString::fromStdString(folder) + "\r\n\r\n" + failure);
    // The memo line carries the same text after "* Erro na tabela ".
    QCOMPARE(Lines(Child<QPlainTextEdit>(w, "mmoMensagens")).filter("* Erro na tabela " + failure).size(), 1);
  }

  // Esc in a window without a cancel button does nothing, during a run or not.
  void escapeDoesNothing() {
    const std::string db = "gui_esc";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    Exec("CREATE TABLE clientes (id INT)", db);
    WriteIni(db);
    QTemporaryDir target;
    FakeTray tray;
    TFrmBackup w(*context_);
    tray.Attach(w);
    w.show();
    // This Esc comes before any run.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    // Recorded inside the run, while the window is still working.
    bool visibleAfterEsc = false;
    DuringFirstTable(w, [&] {
      // Esc goes both to the focused line edit and to the window itself.
      QTest::keyClick(Child<QLineEdit>(w, "edtPasta"), Qt::Key_Escape);
      QTest::keyClick(&w, Qt::Key_Escape);
      visibleAfterEsc = w.isVisible();
    });
    ChooseAndRun(w, target.path());
    QVERIFY(visibleAfterEsc);
    // The run still completes normally after the Escs.
    QCOMPARE(prompts_.Take().text, "Backup completo em: " + target.path() + "/20230731193005/");
    QVERIFY(fs::is_regular_file(target.path().toStdString() + "/20230731193005/clientes.sql"));
    QCOMPARE(tray.calls, QStringList{"end"});
  }

  // The close box during a run: only a yes stops it, at once, keeping the partial script.
  void closeBoxDuringARun_data() {
    // Each list is the queue of answers for the close question: false is a no, and the empty list
    // queues no answer at all.
    QTest::addColumn<QList<bool>>("answers");
    QTest::newRow("no") << QList<bool>{false};
    QTest::newRow("dismissed") << QList<bool>{};
    QTest::newRow("yes") << QList<bool>{true};
  }
  void closeBoxDuringARun() {
    QFETCH(QList<bool>, answers);
    // Only a queued true cancels; an empty queue is treated the same as a no.
    const bool cancel = !answers.isEmpty() && answers.front();
    const std::string db = "gui_fechar";
    testing_support::RecreateDatabase(db);
    CreateWorkTable(db);
    Exec("CREATE TABLE grande (id INT, v VARCHAR(100))", db);
    // 50000 rows of 100 characters, so the table is large enough to be caught in the middle of its
    // dump.
    Exec("INSERT INTO grande SELECT seq, REPEAT('x', 100) FROM seq_1_to_50000", db);
    WriteIni(db);
    QTemporaryDir target;
    const std::string folder = target.path().toStdString() + "/20230731193005/";
    FakeTray tray;
    TFrmBackup w(*context_);
    tray.Attach(w);
    w.show();
    for (bool a : answers) prompts_.questionAnswers.push_back(a);

    // The close box is pressed once the big table has begun.
    auto* memo = Child<QPlainTextEdit>(w, "mmoMensagens");
    // The same self-disconnecting pattern as DuringFirstTable, triggered by the memo line for the
    // big table instead of by the progress bar.
    auto connection = std::make_shared<QMetaObject::Connection>();
    bool visibleAfterQuestion = false;
    *connection = QObject::connect(memo->document(), &QTextDocument::contentsChanged, &w, [&, connection] {
      // Every memo change fires this; it waits for the line that announces grande.
      if (!memo->toPlainText().contains("* Tabela = 0 - grande")) return;
      QObject::disconnect(*connection);
      // close() asks the question; the window is still visible right after it in every row,
      // whatever the answer.
      w.close();
      visibleAfterQuestion = w.isVisible();
    });
    ChooseAndRun(w, target.path());

    const Prompt question = prompts_.Take();
    // The first record is the question, asked while the run was going.
    QVERIFY(question.question);
    QCOMPARE(question.text, QString("Cancelar o backup em andamento?"));
    QVERIFY(visibleAfterQuestion);
    const Prompt end = prompts_.Take();
    const QStringList lines = Lines(memo);
    // For "no" and "dismissed" the run goes on to a complete backup.
    if (!cancel) {
      QCOMPARE(end.text, "Backup completo em: " + QString::fromStdString(folder));
      QVERIFY(fs::is_regular_file(folder + "grande.sql"));
      QVERIFY(lines.filter("interrompida").isEmpty());
    } else {
      QCOMPARE(end.kind, TMsgKind::Warning);
      QCOMPARE(end.text, "Backup incompleto em: " + QString::fromStdString(folder) +
                             "\r\n\r\nBackup cancelado pelo operador; as tabelas seguintes não foram copiadas.");
      QVERIFY(fs::is_regular_file(folder + "grande.sql.incompleto"));
      QVERIFY(!fs::exists(folder + "grande.sql"));
      // 50000 × 100 = 5,000,000 bytes is less than the x values alone in a full dump, so a smaller
      // file shows the dump stopped partway.
      QVERIFY(fs::file_size(folder + "grande.sql.incompleto") < 50000u * 100u);
      QCOMPARE(lines.filter("* Tabela grande interrompida; a parte gravada ficou em grande.sql.incompleto").size(), 1);
      QCOMPARE(lines.last(), QString("* Backup cancelado pelo operador; as tabelas seguintes não foram copiadas."));
      // No table started after the stop: the only other script is a table written before it.
      for (const auto& e : fs::directory_iterator(folder))
        QVERIFY2(
            e.path().filename() == "grande.sql.incompleto" || e.path().filename() == "manifesto.json" ||
                (e.path().filename() == "tabelasbackup.sql" && lines.indexOf("* Tabela = 0 - tabelasbackup") >= 0 &&
                 lines.indexOf("* Tabela = 0 - tabelasbackup") < lines.indexOf("* Tabela = 0 - grande")),
            e.path().c_str());
    }
    // Either way the run reached its end and closed the window.
    QCOMPARE(tray.calls, QStringList{"end"});
    QVERIFY(!w.isVisible());
  }
};

// QTEST_MAIN supplies main() with a QApplication, which the widgets need; the .moc include that
// follows adds the meta-object code for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(BackupWindowTest)
#include "BackupWindowTest.moc"
