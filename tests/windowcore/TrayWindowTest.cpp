// The tray window's schedule as its view sees it: which ticks open a backup window, unattended
// runs and their notices, the icon kept while a notice shows, the hint, and the log line of a
// scheduled run that could not start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "tests/support/TestSystem.h"
#include "tests/windowcore/FakeViews.h"
#include "windowcore/TrayWindow.h"

namespace {

using windowcore::Outcome;
using windowcore_test::FakeDataModule;
using windowcore_test::FakeTrayView;
namespace fs = std::filesystem;

// A fixed local day at hh:mm. tm_isdst = -1 lets mktime decide daylight saving, so hh:mm is local
// wall time.
std::time_t At(int hh, int mm) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = hh, t.tm_min = mm;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

windowcore::BackupWindowResult Ended(Outcome outcome, const std::string& reason = "") {
  windowcore::BackupWindowResult result;
  result.outcome = outcome;
  result.reason = reason;
  return result;
}

// now_ feeds the context's clock, so a test moves time by changing it. Members are built in
// declaration order, with tray_ last after the context, data module and view it takes.
class TrayWindowTest : public ::testing::Test {
 protected:
  std::string exe_ = testing_support::NewTempFolder("tray-core");
  std::string pasta_ = testing_support::NewTempFolder("tray-pasta");
  std::time_t now_ = At(8, 30);
  windowcore::ProgramContext context_{[this] { return now_; }, [](int) {}, exe_};
  FakeDataModule dm_{context_};
  FakeTrayView view_;
  windowcore::TrayWindow tray_{context_, dm_, view_};

  ~TrayWindowTest() override {
    std::error_code ec;
    fs::remove_all(exe_, ec);
    fs::remove_all(pasta_, ec);
  }
  // [LOCAL] always names database loja; the argument supplies the [PROGRAMACAO] keys.
  void WriteIni(const std::string& programacao) {
    std::ofstream(fs::path(exe_) / "Admin.ini", std::ios::binary) << "[LOCAL]\r\nBANCO=loja\r\n[PROGRAMACAO]\r\n"
                                                                  << programacao;
  }
  // Reads the whole log in PASTA; a missing file yields an empty string.
  std::string Log() {
    std::ifstream f(fs::path(pasta_) / "tarvix-backup.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(TrayWindowTest, starts_minimised_with_its_icon_and_every_tick_hides_the_window) {
  WriteIni("horaprog=\r\n");
  tray_.Create();
  EXPECT_TRUE(view_.minimised && view_.iconActive);
  tray_.Tick();
  EXPECT_TRUE(view_.opened.empty());
  EXPECT_FALSE(view_.shown);
  EXPECT_TRUE(view_.timerRunning && view_.iconActive);
  // A click on the icon or a second copy brings it back.
  tray_.ShowRequested();
  EXPECT_TRUE(view_.shown && !view_.minimised);
}

struct SlotCase {
  const char* name;
  const char* programacao;
  const char* time;
  int opens;
};

class Slots : public TrayWindowTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(Slots, a_tick_opens_the_backup_window_only_on_an_exact_slot) {
  WriteIni(GetParam().programacao);
  // timeText is the tick's time as the view formats it. A slot opens a window only when its text
  // equals it exactly, and a suffixed key such as horaprog02 counts too.
  view_.timeText = GetParam().time;
  tray_.Tick();
  EXPECT_EQ(static_cast<int>(view_.opened.size()), GetParam().opens);
  // Without PASTA each window opens with an empty folder, which is the attended case.
  for (const std::string& folder : view_.opened) EXPECT_EQ(folder, "") << "attended without PASTA";
  EXPECT_TRUE(view_.timerRunning);
}

// 8:30 and 08:30:00 fail the exact text match, and 08:31 is another minute. Empty slots do not
// match an empty time text.
INSTANTIATE_TEST_SUITE_P(Cases, Slots,
                         ::testing::Values(SlotCase{"exact", "horaprog02=08:30\r\n", "08:30", 1},
                                           SlotCase{"no_leading_zero", "horaprog=8:30\r\n", "08:30", 0},
                                           SlotCase{"with_seconds", "horaprog=08:30:00\r\n", "08:30", 0},
                                           SlotCase{"empty_slots", "horaprog=\r\nhoraprog01=\r\n", "", 0},
                                           SlotCase{"other_minute", "horaprog=08:31\r\n", "08:30", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnattendedCase {
  const char* name;
  Outcome outcome;
  const char* reason;
  const char* notice;  // "" for none
};

class Unattended : public TrayWindowTest, public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(Unattended, a_scheduled_run_into_pasta_says_how_it_ended_and_keeps_its_icon) {
  // The slot 08:30 matches the fake view's default time text, and PASTA makes the run unattended.
  WriteIni("horaprog=08:30\r\nPASTA=" + pasta_ + "\r\n");
  tray_.Create();
  // Create's own events are dropped, so only the tick's events are checked.
  view_.events.clear();
  // The opened window returns this result. FakeTrayView calls onRunEnd for every outcome but
  // NotDone and NotRun.
  view_.results.push_back(Ended(GetParam().outcome, GetParam().reason));
  tray_.Tick();
  ASSERT_EQ(view_.opened, std::vector<std::string>{pasta_});
  const std::string notice = GetParam().notice;
  const auto shown = std::find(view_.events.begin(), view_.events.end(), "notice " + notice);
  // A notice is expected exactly when the case names one.
  EXPECT_EQ(shown != view_.events.end(), !notice.empty()) << ::testing::PrintToString(view_.events);
  // The icon never leaves while its notice shows (that would take the balloon with it).
  if (shown != view_.events.end()) {
    // The search starts at the notice, so only an "icon off" after it fails.
    EXPECT_EQ(std::find(shown, view_.events.end(), "icon off"), view_.events.end());
  }
  EXPECT_EQ(tray_.NoticeShowing(), !notice.empty());
  EXPECT_TRUE(view_.iconActive && view_.timerRunning);
  EXPECT_EQ(view_.closesAfterMs, 0) << "boxes close by themselves only during the unattended opening";
  // The same slot does not run twice unattended.
  view_.results.push_back(Ended(Outcome::Complete));
  // Thirty seconds on, the time text still reads 08:30. This tick must open an attended window
  // (empty folder), not a second unattended run.
  now_ += 30;
  tray_.Tick();
  EXPECT_EQ(view_.opened.back(), "");
}

// Complete shows no notice. Incomplete and NotDone add their reason to the notice, and NotRun gets
// a fixed reason of its own.
INSTANTIATE_TEST_SUITE_P(Cases, Unattended,
                         ::testing::Values(UnattendedCase{"complete", Outcome::Complete, "", ""},
                                           UnattendedCase{"incomplete", Outcome::Incomplete, "pedidos: disco cheio",
                                                          "Backup incompleto: pedidos: disco cheio"},
                                           UnattendedCase{"not_done", Outcome::NotDone, "Admin.ini: BANCO",
                                                          "Backup não realizado: Admin.ini: BANCO"},
                                           UnattendedCase{"closed_unrun", Outcome::NotRun, "",
                                                          "Backup não realizado: A cópia programada não começou."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayWindowTest, a_slot_whose_server_is_down_notifies_logs_and_its_box_closes_by_itself) {
  WriteIni("horaprog=08:30\r\nPASTA=" + pasta_ + "\r\n");
  // AbrirEmpresa now throws, so the slot fails before any window opens.
  dm_.connects = false;
  tray_.Create();
  view_.events.clear();
  tray_.Tick();
  EXPECT_TRUE(view_.opened.empty());
  ASSERT_EQ(view_.events.size(), 1u);
  EXPECT_EQ(view_.events[0].rfind("notice Backup não realizado: ", 0), 0u) << view_.events[0];
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].kind, windowcore::MessageKind::Error);
  // The error box carries the unattended auto-close time in force while the slot was starting.
  EXPECT_EQ(view_.boxes[0].closesAfterMs, windowcore::BackupWindow::kUnattendedCloseMs);
  EXPECT_NE(Log().find("backup programado não realizado: "), std::string::npos) << Log();
  EXPECT_TRUE(view_.timerRunning) << "the schedule goes on with the next slot";
}

TEST_F(TrayWindowTest, a_slot_that_cannot_start_queues_the_owners_mail) {
  const std::string queue = testing_support::NewTempFolder("tray-queue");
  std::ofstream(fs::path(exe_) / "Admin.ini", std::ios::binary)
      << "[LOCAL]\r\nBANCO=loja\r\n[PROGRAMACAO]\r\nhoraprog=08:30\r\nPASTA=" << pasta_
      << "\r\n[ALERTAS]\r\nEMAIL=dono@loja.com.br\r\nSMTP=smtp://127.0.0.1:1\r\nFILA=" << queue << "\r\n";
  dm_.connects = false;
  // No Create call is made; Tick alone runs the slot, and its failed start must leave one mail in
  // the queue's fila folder.
  tray_.Tick();
  size_t queued = 0;
  // The mails themselves (the courier, trying to send them meanwhile, may hold a file of its own).
  for (const auto& e : fs::directory_iterator(fs::path(queue) / "fila")) queued += e.path().extension() == ".json";
  EXPECT_EQ(queued, 1u);
  std::error_code ec;
  fs::remove_all(queue, ec);
}

TEST_F(TrayWindowTest, a_proven_run_is_copied_to_the_destinations_after_its_window_closed) {
  const std::string destination = testing_support::NewTempFolder("tray-destination");
  std::ofstream(fs::path(exe_) / "Admin.ini", std::ios::binary)
      << "[LOCAL]\r\nBANCO=loja\r\n[PROGRAMACAO]\r\nhoraprog=\r\n[COPIAS]\r\nDESTINO1=" << destination << "\r\n";
  // A whole run as the engine leaves it: a script and the manifest that describes it.
  const std::string run = pasta_ + "/20240305083000";
  fs::create_directories(run);
  std::ofstream(run + "/t.sql", std::ios::binary) << "INSERT INTO t VALUES (1);\r\n";
  runfiles::Manifest m;
  m.database = "loja";
  m.serverHost = "localhost";
  m.serverPort = 3306;
  m.status = runfiles::RunStatus::Complete;
  runfiles::ManifestTable t;
  t.name = "t";
  t.file = "t.sql";
  // Size and SHA-256 are taken from the real file, so the manifest matches the script on disk.
  t.bytes = fs::file_size(run + "/t.sql");
  t.sha256 = runfiles::Sha256OfFile(run + "/t.sql");
  m.tables.push_back(t);
  runfiles::WriteManifest(run, m);

  windowcore::BackupWindowResult proven = Ended(Outcome::Complete);
  // The proven run folder ends in a slash. The copy must land under DESTINO1 in a folder of the
  // same name.
  proven.provenRunFolder = run + "/";
  proven.chosenFolder = pasta_;
  view_.results.push_back(proven);
  tray_.BackupByHand();
  // The copy works on a thread of its own, after the window has closed.
  const fs::path copied = fs::path(destination) / "20240305083000" / "t.sql";
  bool there = false;
  // Polls every 50 ms, 200 times, so up to 10 s, for the copied manifest, then checks the script
  // beside it.
  for (int i = 0; i < 200 && !there; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    there = fs::exists(fs::path(destination) / "20240305083000" / runfiles::kManifestFileName);
  }
  EXPECT_TRUE(there) << "no copy in " << destination;
  EXPECT_TRUE(fs::exists(copied));
  std::error_code ec;
  fs::remove_all(destination, ec);
}

TEST_F(TrayWindowTest, after_a_run_by_hand_the_schedule_and_icon_come_back) {
  WriteIni("horaprog=\r\n");
  tray_.Create();
  view_.results.push_back(Ended(Outcome::Complete));
  tray_.BackupByHand();
  // After a run by hand, the timer and icon are back on.
  EXPECT_TRUE(view_.timerRunning && view_.iconActive);
  // A window closed without a run changes nothing.
  tray_.BackupByHand();
  EXPECT_TRUE(view_.timerRunning && view_.iconActive);
}

struct HintCase {
  const char* name;
  int ageHours;  // of the last complete run; -1: none
  const char* times;
  const char* starts;
  bool warns;
};

class Hint : public TrayWindowTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(Hint, the_icons_hint_names_the_last_complete_run_and_warns_once_it_is_a_day_old) {
  WriteIni(std::string(GetParam().times) + "PASTA=" + pasta_ + "\r\n");
  if (GetParam().ageHours >= 0) {
    // The run folder is named by its local start time ageHours before now_. With 30 hours and now_
    // at 08:30, it is stamped 02:30 of the day before.
    const std::time_t when = now_ - GetParam().ageHours * 3600;
    const std::tm t = *std::localtime(&when);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &t);
    fs::create_directories(fs::path(pasta_) / name);
    runfiles::Manifest m;
    m.database = "loja";
    m.serverHost = "localhost";
    m.serverPort = 3306;
    m.status = runfiles::RunStatus::Complete;
    runfiles::WriteManifest(pasta_ + "/" + name, m);
  }
  // 00:00 matches no 07:00 slot, so the tick only refreshes the hint.
  view_.timeText = "00:00";
  tray_.Tick();
  EXPECT_EQ(view_.hint.rfind(GetParam().starts, 0), 0u) << view_.hint;
  EXPECT_EQ(view_.hint.find("mais de 24 horas") != std::string::npos, GetParam().warns) << view_.hint;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hint,
    ::testing::Values(HintCase{"none_yet", -1, "horaprog=07:00\r\n", "Nenhum backup completo em ", false},
                      HintCase{"recent", 2, "horaprog=07:00\r\n", "Último backup completo: ", false},
                      HintCase{"old", 30, "horaprog=07:00\r\n", "Último backup completo: ", true},
                      HintCase{"old_without_times", 30, "", "Último backup completo: ", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
