// The owner's alerts against local servers (test-servers.py): each event mailed once and only
// over a verified TLS when a login is used, the queue sent once the server answers, a day
// without a complete run mailed once, the check-in after a whole run only, and every refusal
// said in words a person can act on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alerts/AlertCourier.h"
#include "alerts/Alerts.h"
#include "platform/NativePath.h"
#include "replay/AfterRun.h"
#include "runfiles/Manifest.h"
#include "runfiles/RunFolder.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kNoon = 1797163200;  // 2026-12-13 12:00 UTC
constexpr std::time_t kHour = 3600;

// Reads the fixture folder from TARVIX_TEST_ALERTS and throws if it is unset or empty, so a run
// outside ctest fails at once with a message saying how to run it. Every port, certificate and
// mail record used below is found under this folder.
std::string Fixture() {
  const char* folder = std::getenv("TARVIX_TEST_ALERTS");
  if (!folder || !*folder) throw std::runtime_error("TARVIX_TEST_ALERTS is not set: run the tests through ctest");
  return folder;
}

// A file that cannot be opened yields an empty string rather than an error, so a missing log shows
// up as a failed find with the empty log printed.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks the server up by name in servers/ports.json; at() throws for an unknown name and
// get<unsigned> throws if the value is not a number.
unsigned Port(const char* server) {
  return nlohmann::json::parse(ReadWhole(Fixture() + "/servers/ports.json")).at(server).get<unsigned>();
}

// A port nothing listens on (tcpmux), as a server that is down.
std::string DeadUrl() { return "smtp://localhost:1"; }

// Each case gets a fresh temp folder, a password file, a random owner address and mail settings
// aimed at the STARTTLS server with a login and the fixture's root CA. Cases change settings_
// before calling Engine(), which reads it at that moment.
class Alerts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::NewTempFolder("tarvix-alerts");
    std::random_device random;
    // Each case has recipients of its own, so that cases running at once tell their mails apart.
    owner_ = "dono" + std::to_string(random()) + "@loja.com.br";
    // The backups folder must exist before any case writes run folders into it or reads the run
    // log from it.
    fs::create_directories(platform::NativePath(folder_ + "/backups"));
    // The password file is written before the settings point at it.
    WritePassword("segredo");
    settings_.mail.to = {owner_};
    // The default transport is the STARTTLS server; cases that need implicit TLS, a plain server
    // or a dead one overwrite mail.url.
    settings_.mail.url = "smtp://localhost:" + std::to_string(Port("starttls"));
    settings_.mail.user = "loja";
    settings_.mail.passwordFile = folder_ + "/senha";
    settings_.mail.caFile = Fixture() + "/certificates/root.pem";
    // Both CA settings name the same fixture root.
    settings_.caFile = settings_.mail.caFile;
    settings_.shopName = "Padaria São João";
    // All engines built from these settings in one case share this state folder, which is how a
    // later engine finds the queue and the already-sent marks an earlier one left.
    settings_.stateFolder = folder_ + "/estado";
  }
  void TearDown() override { fs::remove_all(platform::NativePath(folder_)); }

  // Truncates and rewrites the password with a trailing newline, then limits the file to owner
  // read and write. The refusal cases call it again so that the wrong-password case does not carry
  // into the next one.
  void WritePassword(const std::string& password) {
    const std::string path = folder_ + "/senha";
    std::ofstream(platform::NativePath(path), std::ios::binary | std::ios::trunc) << password << "\n";
    fs::permissions(platform::NativePath(path), fs::perms::owner_read | fs::perms::owner_write);
  }

  // The mails the servers took for this case's owner.
  std::vector<nlohmann::json> Mails() const {
    std::vector<nlohmann::json> mails;
    // The mail folder is shared by every case, so only records whose "to" list holds this case's
    // random owner are kept.
    for (const auto& entry : fs::directory_iterator(platform::NativePath(Fixture() + "/servers/mail"))) {
      if (entry.path().extension() != ".json") continue;
      nlohmann::json mail = nlohmann::json::parse(ReadWhole(entry.path().string()));
      for (const auto& to : mail["to"])
        if (to == owner_) mails.push_back(mail);
    }
    return mails;
  }
  std::string Log() const { return ReadWhole(Backups() + "tarvix-backup.log"); }
  std::string Backups() const { return folder_ + "/backups/"; }
  // The clock is fixed at `now`, so a case moves time only by building a new engine with another
  // value.
  alerts::Alerts Engine(std::time_t now = kNoon) const {
    return alerts::Alerts(settings_, [now] { return now; });
  }
  // A run folder of the chosen folder, complete or not, named for `when`.
  void MakeRun(std::time_t when, runfiles::RunStatus status) const {
    // The folder name comes from the local time of `when`, so runs made for different hours get
    // different folders.
    const std::string run = runfiles::RunFolderName(Backups(), runfiles::LocalTime(when));
    fs::create_directories(platform::NativePath(run));
    // Only the database and the status are filled; the status is what makes a run count as
    // complete or not in the silence and summary cases.
    runfiles::Manifest m;
    m.database = "loja";
    m.status = status;
    runfiles::WriteManifest(run, m);
  }

  std::string folder_, owner_;
  alerts::AlertSettings settings_;
};

TEST_F(Alerts, a_failed_run_is_mailed_once_over_tls_with_the_shop_folder_and_reason) {
  const std::string run = Backups() + "20261213120000/";
  const alerts::AlertEvent failed = alerts::RunFailed(run, "tabela clientes: Falha ao gravar clientes.sql", kNoon);
  alerts::Alerts engine = Engine();
  // Raise returns true here because the event is new to the state folder.
  EXPECT_TRUE(engine.Raise(failed, Backups()));
  EXPECT_EQ(engine.Deliver().sent, 1u);
  engine.Raise(failed, Backups());  // the same event again, as a second tick would raise it
  // Raising the identical event again queues no second mail, so this delivery sends nothing.
  EXPECT_EQ(engine.Deliver().sent, 0u);

  const std::vector<nlohmann::json> mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  // The server's record says which listener took the mail and whether TLS was up, which proves the
  // login went over STARTTLS.
  EXPECT_EQ(mails[0]["server"], "starttls");
  EXPECT_TRUE(mails[0]["tls"].get<bool>());
  EXPECT_EQ(mails[0]["login"], "loja");
  const std::string message = mails[0]["message"];
  // The shop name is not ASCII, so the subject must be an encoded word.
  EXPECT_NE(message.find("Subject: =?UTF-8?B?"), std::string::npos) << "the shop's name is encoded";
  EXPECT_NE(message.find("Message-ID: <"), std::string::npos);
  // The body starts at the blank line that ends the headers.
  const std::string body = message.substr(message.find("\r\n\r\n"));
  // Twenty-four base64 characters encode exactly the first 18 bytes, "Loja: Padaria São", so the
  // match does not depend on what follows the first line.
  EXPECT_NE(body.find(alerts::Base64("Loja: Padaria São João\r\n").substr(0, 24)), std::string::npos);
  EXPECT_NE(Log().find("enviado para " + owner_), std::string::npos) << Log();
}

TEST_F(Alerts, a_mail_waits_in_the_queue_until_the_server_answers) {
  // A copy keeps the state folder, so the offline engine queues into the same place the later
  // engine reads.
  alerts::AlertSettings down = settings_;
  down.mail.url = DeadUrl();
  alerts::Alerts offline(down, [] { return kNoon; });
  offline.Raise(alerts::RunNotStarted("08:30", "Não foi possível criar a pasta E:\\backups", kNoon), Backups());
  const alerts::DeliveryReport first = offline.Deliver();
  // A mail that could not be handed over stays queued and is counted as waiting.
  EXPECT_EQ(first.waiting, 1u);
  ASSERT_EQ(first.problems.size(), 1u);
  EXPECT_NE(first.problems[0].find("fica na fila: o servidor não respondeu"), std::string::npos) << first.problems[0];
  // The second attempt fails the same way but reports no problem, because that reason was already
  // reported.
  EXPECT_TRUE(offline.Deliver().problems.empty()) << "a reason already said is not said at every attempt";
  EXPECT_TRUE(Mails().empty());

  // A fresh engine on the working settings finds the queued mail in the shared state folder and
  // sends it.
  const alerts::DeliveryReport later = Engine().Deliver();  // the server answers again
  EXPECT_EQ(later.sent, 1u);
  EXPECT_EQ(later.waiting, 0u);
  EXPECT_EQ(Mails().size(), 1u);
  EXPECT_EQ(Engine().Deliver().sent, 0u) << "sent once";
}

TEST_F(Alerts, a_day_without_a_complete_run_is_mailed_once_per_silence) {
  // Only the first of the four times is set: one run is expected, at 08:30.
  const std::array<std::string, 4> times = {"08:30", "", "", ""};
  // The incomplete run two hours before noon does not count, so at noon the last complete run is
  // 30 hours old.
  MakeRun(kNoon - 30 * kHour, runfiles::RunStatus::Complete);
  MakeRun(kNoon - 2 * kHour, runfiles::RunStatus::Incomplete);
  // Noon, a minute later and five hours later all fall in the same silence, so together they mail
  // once.
  for (const std::time_t now : {kNoon, kNoon + 60, kNoon + 5 * kHour}) {
    alerts::Alerts engine = Engine(now);
    engine.Watch(times, Backups());
    engine.Deliver();
  }
  EXPECT_EQ(Mails().size(), 1u);

  // A complete run ends the silence; the next one is mailed again.
  MakeRun(kNoon + 6 * kHour, runfiles::RunStatus::Complete);
  // After the complete run at noon+6h, the run is 1 hour old at +7h, 25 hours old at +31h, which
  // starts a new silence mailed once, and 26 hours old at +32h, which mails nothing more.
  for (const std::time_t now : {kNoon + 7 * kHour, kNoon + 31 * kHour, kNoon + 32 * kHour}) {
    alerts::Alerts engine = Engine(now);
    engine.Watch(times, Backups());
    engine.Deliver();
  }
  EXPECT_EQ(Mails().size(), 2u);

  // Without times nothing is expected, so nothing is said.
  settings_.mail.to = {"outro" + owner_};
  // With every time empty no run is expected, so even 84 hours after the last complete run Watch
  // raises nothing.
  Engine(kNoon + 90 * kHour).Watch({"", "", "", ""}, Backups());
  EXPECT_EQ(Engine(kNoon + 90 * kHour).Deliver().sent, 0u);
}

TEST_F(Alerts, the_daily_summary_comes_once_a_day_from_its_time_on) {
  settings_.summaryTime = "07:00";
  MakeRun(kNoon - 2 * kHour, runfiles::RunStatus::Complete);
  const std::tm noon = runfiles::LocalTime(kNoon);
  // Steps back from kNoon by the local hours past seven, the minutes and the seconds; if kNoon is
  // 09:00:00 local, this subtracts exactly 2 hours.
  const std::time_t sevenToday = kNoon - (noon.tm_hour - 7) * kHour - noon.tm_min * 60 - noon.tm_sec;
  // One minute before seven sends nothing, seven and noon share one day's summary, and a minute
  // past seven on the next day sends the second, so two mails in all.
  for (const std::time_t now : {sevenToday - 60, sevenToday, kNoon, sevenToday + 24 * kHour + 60}) {
    Engine(now).Watch({"", "", "", ""}, Backups());
    Engine(now).Deliver();
  }
  const std::vector<nlohmann::json> mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  const std::string body = mails[0]["message"];
  // "Resumo di" is 9 bytes, so its base64 has no padding and is a prefix of the longer subject's
  // encoding.
  EXPECT_NE(body.find("Subject: =?UTF-8?B?" + alerts::Base64("Resumo di")), std::string::npos) << body;
}

TEST_F(Alerts, the_courier_delivers_off_the_callers_thread) {
  const alerts::Alerts engine = Engine();
  engine.Raise(alerts::RunFailed(Backups() + "20261213120000/", "x", kNoon), Backups());
  // The promise carries the report's sent count and the id of the thread that ran the callback.
  std::promise<std::pair<size_t, std::thread::id>> delivered;
  {
    alerts::AlertCourier courier([&](const alerts::DeliveryReport& report) {
      delivered.set_value({report.sent, std::this_thread::get_id()});
    });
    courier.Deliver(engine);
    // Blocks until the courier has delivered and called back.
    const auto [sent, thread] = delivered.get_future().get();
    EXPECT_EQ(sent, 1u);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  // Checked after the courier's scope has ended.
  EXPECT_EQ(Mails().size(), 1u);
}

TEST_F(Alerts, the_check_in_follows_a_whole_run_and_no_failed_one) {
  // With no recipients, the only thing the engine can send is the check-in.
  settings_.mail.to.clear();
  // The path holds the random owner, so concurrent cases count only their own requests in the
  // shared HTTP log.
  const std::string path = "/ping/" + owner_;
  settings_.checkInUrl = "http://localhost:" + std::to_string(Port("http")) + path;
  auto requests = [&] {
    const std::string log = ReadWhole(Fixture() + "/servers/http.log");
    size_t n = 0;
    // Counts each occurrence of the path followed by a newline; the newline keeps a longer path
    // sharing this prefix from being counted.
    for (size_t at = 0; (at = log.find(path + "\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  restore::AfterRunRequest after;
  after.chosenFolder = Backups();
  after.runFolder = Backups() + "20261213120000/";
  after.alerts = settings_;
  after.clock = [] { return kNoon; };
  after.runComplete = false;
  after.failures = "tabela clientes: falhou";
  restore::AfterRunObserver quiet;
  // A failed run is finished and delivered; the check-in must not follow it.
  restore::FinishRun(after, quiet);
  Engine().Deliver();
  EXPECT_EQ(requests(), 0u) << "none after a failed run";

  after.runComplete = true;
  // FinishRun for a complete run only queues the check-in; the request goes out at the next
  // Deliver.
  restore::FinishRun(after, quiet);
  EXPECT_EQ(requests(), 0u) << "the after-run step itself never waits on a server";
  EXPECT_TRUE(Engine().Deliver().checkedIn);
  EXPECT_EQ(requests(), 1u);
  EXPECT_NE(Log().find("backup completo avisado"), std::string::npos) << Log();
}

TEST_F(Alerts, each_refusal_is_said_and_the_password_never_leaves_without_tls) {
  // setAside marks a refusal of the message itself, which is counted as refused and dropped; the
  // other refusals leave the mail waiting for a later attempt.
  struct Case {
    const char* name;
    std::function<void(alerts::AlertSettings&)> change;
    const char* said;
    bool setAside;
  } cases[] = {
      {"wrong password", [&](alerts::AlertSettings&) { WritePassword("errada"); }, "recusou o usuário ou a senha",
       false},
      {"another CA", [&](alerts::AlertSettings& s) { s.mail.caFile = Fixture() + "/certificates/other.pem"; },
       "certificado do servidor não foi aceito", false},
      {"no TLS for a login",
       [&](alerts::AlertSettings& s) { s.mail.url = "smtp://localhost:" + std::to_string(Port("plain")); },
       "a senha nunca é enviada sem ele", false},
      {"refused address", [&](alerts::AlertSettings& s) { s.mail.to.push_back("recusado@loja.com.br"); },
       "recusou a mensagem ou um destinatário", true},
  };
  for (const Case& c : cases) {
    // Each case starts from the right password and a state folder of its own, so one case's queued
    // mail does not reach the next.
    WritePassword("segredo");
    alerts::AlertSettings s = settings_;
    s.stateFolder = folder_ + "/estado-" + c.name;
    c.change(s);
    alerts::Alerts engine(s, [] { return kNoon; });
    // The run folder is named after the case, so each case raises a distinct event.
    engine.Raise(alerts::RunFailed(Backups() + c.name, "x", kNoon), Backups());
    const alerts::DeliveryReport report = engine.Deliver();
    EXPECT_EQ(report.sent, 0u) << c.name;
    ASSERT_EQ(report.problems.size(), 1u) << c.name;
    EXPECT_NE(report.problems[0].find(c.said), std::string::npos) << c.name << ": " << report.problems[0];
    // The problem text also appears word for word in the run log.
    EXPECT_NE(Log().find(report.problems[0]), std::string::npos) << c.name << ": said in the run log";
    EXPECT_EQ(report.refused, c.setAside ? 1u : 0u) << c.name;
    EXPECT_EQ(report.waiting, c.setAside ? 0u : 1u) << c.name;
  }
  // No case got a mail to the owner through.
  EXPECT_TRUE(Mails().empty());
  // The plain server records a login as "plain ..." in logins.log; no such entry means the
  // password was never sent there.
  EXPECT_EQ(ReadWhole(Fixture() + "/servers/logins.log").find("plain "), std::string::npos)
      << "a password reached the server without TLS";
}

TEST_F(Alerts, wrong_settings_send_nothing_and_say_so_after_every_run) {
  // "gerente" is not an address, so the whole alert configuration is rejected.
  settings_.mail.to.push_back("gerente");
  restore::AfterRunRequest after;
  after.chosenFolder = Backups();
  after.runFolder = Backups() + "20261213120000/";
  after.runComplete = true;
  after.alerts = settings_;
  restore::AfterRunObserver quiet;
  restore::FinishRun(after, quiet);
  // FinishRun writes the configuration error to the run log, with the checker's own English
  // reason.
  EXPECT_NE(Log().find("a configuração dos avisos não serve: 'gerente' is not an e-mail address"), std::string::npos)
      << Log();
  // The same faulty settings_ give the same single problem at delivery, and nothing is sent.
  const alerts::DeliveryReport report = Engine().Deliver();
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("não serve"), std::string::npos) << report.problems[0];
  EXPECT_TRUE(Mails().empty());
}

TEST_F(Alerts, implicit_tls_delivers_too) {
  // smtps means TLS from the first byte, unlike the STARTTLS default; the login must still get
  // through.
  settings_.mail.url = "smtps://localhost:" + std::to_string(Port("smtps"));
  alerts::Alerts engine = Engine();
  engine.Raise(alerts::CopyStayedFailed(Backups() + "20261213120000/", "sftp://copia", "recusado", kNoon), Backups());
  EXPECT_EQ(engine.Deliver().sent, 1u);
  const std::vector<nlohmann::json> mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["server"], "smtps");
  EXPECT_EQ(mails[0]["login"], "loja");
}

}  // namespace
