// The backup window's behaviour against the private test server, through a recording view: the
// lines of a run with a failure, the close box during a run and during its verification, an
// unattended run that cannot start, and Admin.ini problems named before any connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/AppPaths.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"
#include "tests/windowcore/FakeViews.h"
#include "windowcore/BackupWindow.h"

namespace {

using testing_support::Exec;
using windowcore::MessageKind;
using windowcore::Outcome;
using windowcore_test::FakeBackupView;
namespace fs = std::filesystem;

// Each test gets fresh program and target folders. It also gets a context whose exit callback
// records codes in exits_, and a recording view. mutex_, woken_ and wake_ carry the wake hook's
// signal to the thread that drains the window.
class BackupWindowTest : public ::testing::Test {
 protected:
  std::string exe_ = testing_support::NewTempFolder("backup-core");
  std::string target_ = testing_support::NewTempFolder("backup-core-target");
  windowcore::ProgramContext context_{{}, [this](int code) { exits_.push_back(code); }, exe_};
  std::vector<int> exits_;
  FakeBackupView view_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;

  // The error_code overloads keep a leftover or locked file from throwing out of the destructor.
  ~BackupWindowTest() override {
    std::error_code ec;
    fs::remove_all(exe_, ec);
    fs::remove_all(target_, ec);
  }

  // The [PROGRAMACAO] heading is always written after the given [LOCAL] text, so callers supply
  // only its keys.
  void WriteIni(const std::string& local, const std::string& programacao = "") {
    std::ofstream(fs::path(exe_) / "Admin.ini", std::ios::binary) << local << "[PROGRAMACAO]\r\n" << programacao;
  }
  // Points [LOCAL] at the support helpers' test server and the given database.
  void WriteIniFor(const std::string& db, const std::string& programacao = "") {
    WriteIni("[LOCAL]\r\nSERVIDOR=" + testing_support::TestHost() +
                 "\r\nPORTA=" + std::to_string(testing_support::TestPort()) + "\r\nBANCO=" + db + "\r\n",
             programacao);
  }

  std::unique_ptr<windowcore::BackupWindow> Open() {
    auto w = std::make_unique<windowcore::BackupWindow>(context_, nullptr, view_);
    // The wake hook is installed before Create, so it is in place for anything Create starts.
    w->Bridge().SetWake([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_ = true;
      woken_.notify_all();
    });
    w->Create();
    return w;
  }

  // The window's thread: drains what the run posts until the run has ended.
  void RunToEnd(windowcore::BackupWindow& w) {
    // ASSERT in a void helper only returns from this helper. The test then goes on and its EXPECTs
    // report on a run that did not end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (w.Running()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end";
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate catches a wake that came before the wait, and the 50 ms limit keeps Running
      // rechecked without one. The flag is cleared under the lock, and Drain runs unlocked so the
      // hook can set it again meanwhile.
      woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return wake_; });
      wake_ = false;
      lock.unlock();
      w.Drain();
    }
  }

  void Generate(windowcore::BackupWindow& w) {
    // FolderText reports this field, so the run writes into target_.
    view_.folder = target_;
    w.GeneratePressed();
    RunToEnd(w);
  }
};

TEST_F(BackupWindowTest, a_run_with_a_failing_table_shows_its_lines_and_ends_incomplete) {
  const std::string db = testing_support::PerTestDatabase("core_falha");
  testing_support::RecreateDatabase(db);
  Exec("CREATE TABLE tabelasbackup (id INT AUTO_INCREMENT PRIMARY KEY, descricao VARCHAR(50))", db);
  // A table name with a space, to check the names shown without backticks.
  Exec("CREATE TABLE `itens pedido` (id INT)", db);
  Exec("INSERT INTO `itens pedido` VALUES (1)", db);
  Exec("CREATE TABLE pedidos (id INT)", db);
  WriteIniFor(db);
  auto w = Open();
  int ends = 0;
  w->OnRunEnd = [&] { ++ends; };
  // The table goes away after the list was read, while the first table waits for the window.
  view_.onTableBar = [&](int position) {
    // Position 1 of the tables bar is the chosen moment after the list was read. Dropping pedidos
    // there makes its table fail on the server.
    if (position == 1) Exec("DROP TABLE pedidos", db);
  };
  Generate(*w);

  EXPECT_EQ(w->LastOutcome(), Outcome::Incomplete);
  EXPECT_EQ(ends, 1);
  // An incomplete run still closes the window at its end.
  EXPECT_TRUE(view_.closed);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].kind, MessageKind::Warning);
  // rfind at 0 checks that the box text starts with this prefix.
  EXPECT_EQ(view_.boxes[0].text.rfind("Backup incompleto em: " + target_ + platform::PathDelimiter(), 0), 0u)
      << view_.boxes[0].text;
  EXPECT_NE(w->OutcomeReason().find("pedidos: A tabela não existe no servidor MySQL (erro 1146): "), std::string::npos)
      << w->OutcomeReason();
  // The headings after the first two events; names as the operator knows them, without SQL's
  // backticks; the failure in its table's line.
  const std::vector<std::string>& lines = view_.lines;
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{"", "***** Gerando SQL"}));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 5),
            (std::vector<std::string>{"", "***** Gravando SQL"}));
  const std::vector<std::string> once{"* Tabela = 0 - itens pedido", "* Tabela = 0 - tabelasbackup",
                                      "* Erro na tabela " + w->OutcomeReason()};
  // Each line must appear exactly once; the failure line embeds the full OutcomeReason.
  for (const std::string& line : once)
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << ::testing::PrintToString(lines);
  // The label expects 3 of 3 even though one table failed.
  EXPECT_EQ(view_.tablesLabel, "Arquivos Copiados : 3 /  Total de Arquivos : 3");
  // Both connections must be closed once the run has ended.
  EXPECT_FALSE(w->MyConnection1.Connected() || w->conServidor.Connected());
}

struct CloseCase {
  const char* name;
  // The first added line equal to this presses the close box. answers feeds Ask, and an empty list
  // dismisses the question. verify writes VERIFICAR=S.
  const char* during;  // the line at which the close box is pressed
  std::vector<bool> answers;
  bool verify;
  Outcome outcome;
  const char* reason;  // a part of the reason; "" for none
};

class CloseBox : public BackupWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseBox, is_answered_at_once_and_only_a_yes_stops_the_work) {
  const std::string db = testing_support::PerTestDatabase("core_fechar");
  testing_support::RecreateDatabase(db);
  Exec("CREATE TABLE tabelasbackup (id INT AUTO_INCREMENT PRIMARY KEY, descricao VARCHAR(50))", db);
  Exec("CREATE TABLE grande (id INT PRIMARY KEY, v VARCHAR(100))", db);
  // Fills 50000 rows of 100 characters, taking the numbers from the server's seq_1_to_50000
  // sequence table.
  Exec("INSERT INTO grande SELECT seq, REPEAT('x', 100) FROM seq_1_to_50000", db);
  WriteIniFor(db, GetParam().verify ? "VERIFICAR=S\r\n" : "");
  auto w = Open();
  for (bool a : GetParam().answers) view_.answers.push_back(a);
  bool closable = true, pressed = false;
  view_.onLine = [&](const std::string& line) {
    if (pressed || line != GetParam().during) return;
    pressed = true;
    // This runs inside AddMessage on the draining thread, so the question is answered while the
    // run is between lines. The first answer is kept in closable.
    closable = w->CloseRequested();
  };
  Generate(*w);

  EXPECT_FALSE(closable) << "the window stays while it works";
  // At least the cancel question and the box shown at the run's end.
  ASSERT_GE(view_.boxes.size(), 2u);
  EXPECT_EQ(view_.boxes[0].text, "?Cancelar o backup em andamento?");
  EXPECT_EQ(w->LastOutcome(), GetParam().outcome);
  EXPECT_NE(w->OutcomeReason().find(GetParam().reason), std::string::npos) << w->OutcomeReason();
  EXPECT_TRUE(view_.closed) << "a stopped run ends the window as any run's end";
  // Once the run has ended, CloseRequested agrees without asking.
  EXPECT_TRUE(w->CloseRequested()) << "nothing left to ask once the work has ended";
}

// The lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseBox,
    ::testing::Values(CloseCase{"no_during_the_run", "* Tabela = 0 - grande", {false}, false, Outcome::Complete, ""},
                      CloseCase{"dismissed_during_the_run", "* Tabela = 0 - grande", {}, false, Outcome::Complete, ""},
                      CloseCase{"yes_during_the_run",
                                "* Tabela = 0 - grande",
                                {true},
                                false,
                                Outcome::Incomplete,
                                "Backup cancelado pelo operador"},
                      CloseCase{"yes_during_the_verification",
                                "***** Verificando",
                                {true},
                                true,
                                Outcome::Incomplete,
                                "Verificação interrompida pelo operador."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupWindowTest, an_unattended_run_that_cannot_start_says_why_and_closes_a_minute_later) {
  const std::string db = testing_support::PerTestDatabase("core_sem_tabela");
  testing_support::RecreateDatabase(db);
  WriteIniFor(db);
  auto w = Open();
  w->StartUnattended(target_);
  ASSERT_EQ(view_.delays.size(), 1u);
  // std::exchange empties delays before the call, so the single delay seen afterwards is the one
  // the failed run added.
  std::exchange(view_.delays, {})[0].second();  // the run starts as the window shows
  RunToEnd(*w);
  EXPECT_EQ(w->LastOutcome(), Outcome::NotDone);
  EXPECT_TRUE(w->FailureLogged());
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].kind, MessageKind::Error);
  EXPECT_NE(view_.boxes[0].text.find("tabelasbackup"), std::string::npos) << view_.boxes[0].text;
  ASSERT_EQ(view_.delays.size(), 1u);
  // That delay must be the window's unattended close time.
  EXPECT_EQ(view_.delays[0].first, windowcore::BackupWindow::kUnattendedCloseMs);
  EXPECT_FALSE(view_.closed);
  // Running the delayed call is what closes the window.
  view_.delays[0].second();
  EXPECT_TRUE(view_.closed);
}

struct IniCase {
  const char* name;
  const char* local;
  const char* says;
};

class IniProblem : public BackupWindowTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniProblem, is_refused_naming_the_file_the_key_and_the_value) {
  // Only the faulty [LOCAL] text is written; Open alone must report it before any run.
  WriteIni(GetParam().local);
  auto w = Open();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].kind, MessageKind::Error);
  const std::string& text = view_.boxes[0].text;
  // The box starts with the file name and then its full path inside exe_.
  EXPECT_EQ(text.rfind("Admin.ini (" + exe_ + platform::PathDelimiter() + "Admin.ini): ", 0), 0u) << text;
  EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
  EXPECT_EQ(w->LastOutcome(), Outcome::NotDone);
  EXPECT_FALSE(w->conServidor.Connected());
  // An Admin.ini problem requests no program exit.
  EXPECT_TRUE(exits_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniProblem,
    ::testing::Values(
        IniCase{"port_not_a_number", "[LOCAL]\r\nBANCO=loja\r\nPORTA=abc\r\n",
                "PORTA=abc na seção [LOCAL] não é um número de 1 .. 65535"},
        IniCase{"port_out_of_range", "[LOCAL]\r\nBANCO=loja\r\nPORTA=70000\r\n", "PORTA=70000"},
        IniCase{"no_local_section", "[local2]\r\nBANCO=loja\r\n", "falta a seção [LOCAL]"},
        IniCase{"no_database", "[LOCAL]\r\nSERVIDOR=127.0.0.1\r\n", "falta o nome do banco de dados (BANCO"},
        IniCase{"bad_ssl", "[LOCAL]\r\nBANCO=loja\r\nSSL=talvez\r\n", "SSL na seção [LOCAL] deve ser S, N ou EXIGIR"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
