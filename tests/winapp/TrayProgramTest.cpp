// The window program as an operator meets it on Windows, driven from outside through its windows:
// a backup by hand into an accented folder, the close box during a run, a second copy, an
// unattended scheduled run whose boxes close by themselves, and the way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/LocalTime.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"
#include "tests/winapp/WindowDriver.h"

namespace {

using namespace winapp_test;
using testing_support::Exec;
namespace fs = std::filesystem;

constexpr const wchar_t* kTrayCaption = L"Tarvix - Suporte: (49) 3222-4560";
constexpr const wchar_t* kBackupClass = L"TarvixBackupWindow";
constexpr int kLong = 60000;

// Pictures for the README when TARVIX_SHOTS names a folder (docs/windows-screenshots.sh).
void Picture(HWND window, const wchar_t* name) {
  if (const wchar_t* folder = _wgetenv(L"TARVIX_SHOTS")) {
    Sleep(300);  // painted
    RequestPicture(window, folder, name);
  }
}

class TrayProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::RecreateDatabase("win_app");
    Exec(
        "CREATE TABLE configuracao (Controle INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(50), Endereco VARCHAR(50), "
        "Bairro VARCHAR(40), Cidade VARCHAR(40), Estado VARCHAR(2), Cep VARCHAR(8), Tel1 VARCHAR(15), Tel2 "
        "VARCHAR(15), "
        "Fax VARCHAR(15), Email VARCHAR(50), Setor VARCHAR(50), Cpf VARCHAR(14), Cnpj VARCHAR(15), Insc VARCHAR(15), "
        "NomeResponsavel VARCHAR(50), Email02 VARCHAR(50))",
        "win_app");
    Exec("INSERT INTO configuracao (Nome) VALUES ('Mercearia São Jorge')", "win_app");
    Exec("CREATE TABLE tabelasbackup (id INT AUTO_INCREMENT PRIMARY KEY, descricao VARCHAR(50))", "win_app");
    Exec("CREATE TABLE clientes (id INT PRIMARY KEY, nome VARCHAR(60))", "win_app");
    Exec("INSERT INTO clientes SELECT seq, CONCAT('Cliente ', seq) FROM seq_1_to_2000", "win_app");
    Exec("CREATE TABLE pedidos (id INT PRIMARY KEY, cliente INT, total DECIMAL(10,2))", "win_app");
    Exec("INSERT INTO pedidos SELECT seq, seq % 2000 + 1, seq / 7 FROM seq_1_to_1000000", "win_app");
  }

  std::string home_ = testing_support::NewTempFolder("tray-program");
  fs::path exe_ = fs::u8path(home_) / "tarvix-backup.exe";

  void SetUp() override { fs::copy_file(fs::u8path(TARVIX_BACKUP_EXE), exe_); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::u8path(home_), ec);
  }
  void WriteIni(const std::string& programacao) {
    std::ofstream(fs::u8path(home_) / "Admin.ini", std::ios::binary)
        << "[LOCAL]\r\nSERVIDOR=" << testing_support::TestHost() << "\r\nPORTA=" << testing_support::TestPort()
        << "\r\nBANCO=win_app\r\nDIRECT=S\r\n[PROGRAMACAO]\r\n"
        << programacao;
  }
  // The only run folder below the chosen one.
  static fs::path RunFolder(const fs::path& chosen) {
    fs::path run;
    for (const auto& e : fs::directory_iterator(chosen))
      if (e.is_directory()) run = e.path();
    return run;
  }
};

TEST_F(TrayProgramTest, a_backup_by_hand_and_a_run_stopped_from_the_close_box) {
  WriteIni("horaprog=\r\n");
  const fs::path chosen = fs::u8path(home_) / u8"Cópias da Conceição";
  fs::create_directories(chosen);
  Program program(exe_.wstring());
  HWND tray = WaitForTopWindow(program.Id(), L"TarvixBackupTray", kTrayCaption, kLong);
  ASSERT_NE(tray, nullptr) << "no tray window";
  // The data module loads ten seconds after start; the company's name shows in the backup window.
  Sleep(11000);

  Press(ChildByText(tray, L"Copia de Segurança"));
  HWND backup = WaitForTopWindow(program.Id(), kBackupClass, L"", kLong);
  ASSERT_NE(backup, nullptr) << "no backup window";
  EXPECT_EQ(Text(ChildOfClass(backup, L"Static", 0)), L"Loja : Mercearia São Jorge");
  HWND folder = ChildOfClass(backup, L"Edit", 0);
  HWND gerar = ChildByText(backup, L"&Gerar");
  ASSERT_TRUE(folder && gerar);
  EXPECT_FALSE(IsWindowVisible(gerar)) << "a typed folder alone does not show \"Gerar\"";
  Type(folder, chosen.wstring());
  Picture(backup, L"windows-backup-window-before");
  Command(backup, gerar);
  HWND done = WaitForBox(program.Id(), L"Tarvix - Backup", kLong);
  ASSERT_NE(done, nullptr) << "no end box";
  const fs::path run = RunFolder(chosen);
  EXPECT_EQ(BoxText(done), L"Backup completo em: " + run.wstring() + L"\\");
  Picture(backup, L"windows-backup-window-after");
  Answer(done, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(backup); }, kLong)) << "the window closes after its run";
  for (const char* file : {"clientes.sql", "pedidos.sql", "tabelasbackup.sql", "configuracao.sql", "manifesto.json"})
    EXPECT_TRUE(fs::is_regular_file(run / file)) << file;

  // The close box during a run asks, and a yes stops the run, reported incomplete. The run is
  // held in its big table by a lock of the test's, so that it cannot end before the answer.
  fs::remove_all(run);
  auto locker = testing_support::MakeConnection(true, "win_app");
  locker->Open();
  locker->ExecSQL("LOCK TABLES pedidos WRITE");
  Press(ChildByText(tray, L"Copia de Segurança"));
  backup = WaitForTopWindow(program.Id(), kBackupClass, L"", kLong);
  ASSERT_NE(backup, nullptr);
  Type(ChildOfClass(backup, L"Edit", 0), chosen.wstring());
  Command(backup, ChildByText(backup, L"&Gerar"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ChildByText(backup, L"0%") == nullptr ||
               Text(ChildOfClass(backup, L"Static", 2)).rfind(L"Arquivos Copiados", 0) == 0;
      },
      kLong));
  Sleep(1000);
  PostMessageW(backup, WM_CLOSE, 0, 0);
  HWND question = WaitForBox(program.Id(), L"Aviso", kLong);
  ASSERT_NE(question, nullptr) << "no question";
  EXPECT_EQ(BoxText(question), L"Cancelar o backup em andamento?");
  EXPECT_TRUE(IsWindowVisible(backup));
  Answer(question, IDYES);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }, kLong));
  locker->ExecSQL("UNLOCK TABLES");
  HWND incomplete = WaitForBox(program.Id(), L"Aviso", kLong);
  ASSERT_NE(incomplete, nullptr) << "no end box";
  EXPECT_NE(BoxText(incomplete).find(L"Backup cancelado pelo operador"), std::wstring::npos);
  Answer(incomplete, IDOK);
  EXPECT_TRUE(fs::exists(RunFolder(chosen) / "pedidos.sql.incompleto"));

  // Quitting ends the program.
  Press(ChildByText(tray, L"&Sair do Sistemas"));
  EXPECT_EQ(program.WaitForExit(kLong), 0u);
}

TEST_F(TrayProgramTest, an_unattended_slot_runs_closes_its_box_and_a_second_copy_shows_the_window) {
  const fs::path pasta = fs::u8path(home_) / "agendado";
  fs::create_directories(pasta);
  // The first tick comes 30 s after start: the slot is that minute (kept off a minute's edge).
  std::time_t now = std::time(nullptr);
  while ((now + 30) % 60 < 3 || (now + 30) % 60 > 55) {
    Sleep(1000);
    now = std::time(nullptr);
  }
  const std::tm slot = platform::LocalTime(now + 30);
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", slot.tm_hour, slot.tm_min);
  WriteIni(std::string("horaprog01=") + time + "\r\nPASTA=" + pasta.string() + "\r\n");
  Program program(exe_.wstring());
  HWND tray = WaitForTopWindow(program.Id(), L"TarvixBackupTray", kTrayCaption, kLong);
  ASSERT_NE(tray, nullptr);

  HWND done = WaitForBox(program.Id(), L"Tarvix - Backup", 2 * kLong);
  ASSERT_NE(done, nullptr) << "the slot did not run";
  EXPECT_EQ(BoxText(done).rfind(L"Backup completo em: " + pasta.wstring() + L"\\", 0), 0u)
      << "the box says: " << reinterpret_cast<const char*>(fs::path(BoxText(done)).u8string().c_str());
  // Nobody presses OK: the box closes by itself, and the window after it.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(done) || !IsWindowVisible(done); }, 2 * kLong));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return TopWindow(program.Id(), kBackupClass, L"") == nullptr ||
               !IsWindowVisible(TopWindow(program.Id(), kBackupClass, L""));
      },
      kLong));
  EXPECT_TRUE(fs::is_regular_file(RunFolder(pasta) / "clientes.sql"));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(tray); }, kLong)) << "every tick hides the tray window";

  // A second copy ends at once and brings the first one's window back.
  Program second(exe_.wstring());
  EXPECT_EQ(second.WaitForExit(kLong), 0u);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(tray) != FALSE; }, kLong));
  Sleep(500);
  Picture(tray, L"windows-tray-window");
  PostMessageW(tray, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(kLong), 0u);
}

}  // namespace
