/*
 * Turns alert events into queued mails and delivers the queue, always through an Outbox opened on
 * the state folder. Raise checks the event's key against the keys already said, describes the
 * event, enqueues the composed mail and remembers the key. Watch derives silence and daily-summary
 * events from the run folder and raises them. RunProven records a pending check-in. Deliver takes
 * the delivery turn, sends queued mails in name order until a failure that is not permanent, then
 * makes any pending check-in. Settings found unworkable at construction make each of these send
 * nothing, and the problem is logged or reported.
 */
#include "alerts/Alerts.h"

#include <cstdio>

#include "alerts/Outbox.h"
#include "alerts/Transfer.h"
#include "platform/AppPaths.h"
#include "run/Retention.h"
#include "run/RunLog.h"

namespace alerts {
namespace {

constexpr std::time_t kOneDay = 24 * 60 * 60;

// Callers may pass an empty log folder; the line is then dropped instead of written.
void LogLine(const std::string& folder, const runfiles::Clock& clock, const std::string& text) {
  if (folder.empty()) return;
  run::RunLog(folder, clock).Line(text);
}

std::string Recipients(const std::vector<std::string>& to) {
  std::string out;
  for (const std::string& a : to) out += (out.empty() ? "" : ", ") + a;
  return out;
}

std::string Sender(const MailSettings& mail) {
  if (!mail.from.empty()) return mail.from;
  if (mail.user.find('@') != std::string::npos) return mail.user;
  // The host of smtp[s]://[user@]HOST[:PORT][/...]
  std::string host = mail.url.substr(mail.url.find("://") + 3);
  host = host.substr(0, host.find('/'));
  host = host.substr(host.rfind('@') + 1);  // npos + 1: from the start
  host = host.substr(0, host.find(':'));
  return "tarvix-backup@" + (host.empty() ? std::string("localhost") : host);
}

// Whole hours, truncated: 5400 seconds gives "1 horas".
std::string HoursText(std::time_t seconds) { return std::to_string(seconds / 3600) + " horas"; }

// "HH:MM" of now, local.
std::string ClockText(std::time_t now) {
  const std::tm t = runfiles::LocalTime(now);
  char text[32];
  // Zero padding makes a plain string comparison with an "HH:MM" summary time order the same way
  // clock times do.
  std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
  return text;
}

// The local date as YYYY-MM-DD, so a key built from it changes once per local day.
std::string DayText(std::time_t now) {
  const std::tm t = runfiles::LocalTime(now);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

const char* StateText(run::RunState s) {
  switch (s) {
    case run::RunState::Complete:
      return "completo";
    case run::RunState::Incomplete:
      return "incompleto";
    case run::RunState::Killed:
      return "interrompido";
  }
  return "";
}

// Lists the run folders whose order value is later than one day before now, and the count of mails
// still queued when there are any.
std::string SummaryText(const std::string& folder, std::time_t now, size_t waiting) {
  std::string text;
  const std::optional<std::time_t> last = run::LastCompleteRun(folder);
  text += "Último backup completo: " + (last ? LocalTimeText(*last) : std::string("nenhum")) + "\n";
  text += "Backups das últimas 24 horas em " + folder + ":\n";
  size_t count = 0;
  for (const run::RunFolderEntry& r : run::ListRunFolders(folder))
    if (r.order > now - kOneDay) {
      text += "  " + r.path + ": " + StateText(r.state) + "\n";
      ++count;
    }
  if (count == 0) text += "  nenhum\n";
  if (waiting) text += "E-mails de aviso ainda na fila: " + std::to_string(waiting) + "\n";
  return text;
}

}  // namespace

std::string DefaultStateFolder() {
  const std::string state = platform::UserStateFolder();
  return state.empty() ? std::string() : state + "alertas";
}

// problem_ is computed from settings_ after the move; this works because settings_ is declared
// before problem_, and members are initialized in declaration order.
Alerts::Alerts(AlertSettings settings, runfiles::Clock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)), problem_(SettingsProblem(settings_)) {}

std::string Alerts::StateFolder() const {
  return settings_.stateFolder.empty() ? DefaultStateFolder() : settings_.stateFolder;
}

// With no recipients, the call counts as success. The key is remembered only after the mail file
// is written, so if Enqueue throws, the same key is tried again at the next raise.
bool Alerts::Raise(const AlertEvent& event, const std::string& logFolder) const noexcept {
  if (!settings_.MailWanted()) return true;
  if (!problem_.empty()) {
    LogLine(logFolder, clock_, "alerta: nenhum e-mail enviado, a configuração dos avisos não serve: " + problem_);
    return false;
  }
  try {
    Outbox outbox(StateFolder());
    if (outbox.Said(event.key)) return true;
    MailMessage m = DescribeEvent(event, settings_.shopName);
    m.from = Sender(settings_.mail);
    m.to = settings_.mail.to;
    outbox.Enqueue({"", m.from, m.to, m.subject, ComposeMail(m), logFolder, ""}, clock_());
    outbox.Remember(event.key);
    LogLine(logFolder, clock_, "alerta: e-mail \"" + m.subject + "\" para " + Recipients(m.to) + " na fila de envio");
    return true;
  } catch (const std::exception& e) {
    LogLine(logFolder, clock_, std::string("alerta: o e-mail de aviso não pôde ser guardado: ") + e.what());
    return false;
  }
}

// Only the latest pending check-in is kept, because SetCheckIn overwrites the single checkIn entry
// of the state. The settings problem is logged even when only mail is configured.
void Alerts::RunProven(const std::string& runFolder, const std::string& logFolder) const noexcept {
  if (!settings_.Wanted()) return;
  // Said after every run, whole ones included, so that wrong settings do not stay unnoticed.
  if (!problem_.empty()) {
    LogLine(logFolder, clock_, "alerta: nenhum aviso enviado, a configuração dos avisos não serve: " + problem_);
    return;
  }
  if (settings_.checkInUrl.empty()) return;
  try {
    Outbox(StateFolder()).SetCheckIn({runFolder, logFolder});
  } catch (const std::exception& e) {
    LogLine(logFolder, clock_, std::string("alerta: o aviso de backup completo não pôde ser guardado: ") + e.what());
  }
}

// The four times are only tested for any non-empty entry. The silence key holds the start of the
// silent stretch, so one stretch is mailed once, and a later complete run starts a new one.
// Example: the last complete run was 90000 s ago, which exceeds 86400, so the reason says "há 25
// horas".
void Alerts::Watch(const std::array<std::string, 4>& times, const std::string& folder) const noexcept {
  if (!settings_.MailWanted() || folder.empty() || !problem_.empty()) return;
  try {
    const std::time_t now = clock_();
    bool timesSet = false;
    for (const std::string& t : times) timesSet = timesSet || !t.empty();
    Outbox outbox(StateFolder());
    if (timesSet) {
      const std::optional<std::time_t> last = run::LastCompleteRun(folder);
      // Without any complete run, the day counts from when the watch began.
      const std::time_t since = last ? *last : outbox.WatchingSince(now);
      if (now - since > kOneDay) {
        AlertEvent e;
        e.kind = AlertKind::Silence;
        e.key = "silencio:" + folder + ":" + std::to_string(since) + (last ? "" : ":nenhum");
        e.when = now;
        e.reason = last ? "Último backup completo: " + LocalTimeText(*last) + " (há " + HoursText(now - *last) +
                              "), em " + folder
                        : "Nenhum backup completo em " + folder + ".";
        Raise(e, folder);
      }
    }
    // From the summary time until midnight, every tick raises the summary, but the per-day key
    // lets only the first one queue a mail. A day with no tick after that time sends no summary.
    if (!settings_.summaryTime.empty() && ClockText(now) >= settings_.summaryTime) {
      AlertEvent e;
      e.kind = AlertKind::DailySummary;
      e.key = "resumo:" + DayText(now);
      e.when = now;
      // The queue is counted before this raise, so the count excludes the summary itself.
      e.reason = SummaryText(folder, now, outbox.Queued().size());
      Raise(e, folder);
    }
  } catch (const std::exception& e) {
    LogLine(folder, clock_, std::string("alerta: a vigilância dos backups falhou: ") + e.what());
  }
}

// Walks the queue in file-name order, which is the order the mails were queued in. A mail that is
// sent is removed. A permanently refused mail is set aside, and the loop goes on to the next one.
// A transient failure stops the walk.
void Alerts::DeliverMail(Outbox& outbox, DeliveryReport& report) const {
  std::vector<QueuedMail> queued = outbox.Queued();
  for (size_t i = 0; i < queued.size(); ++i) {
    QueuedMail& mail = queued[i];
    if (settings_.mail.url.empty()) {
      report.waiting += queued.size() - i;
      return;
    }
    const TransferResult r = SendMail(settings_.mail, mail.from, mail.to, mail.message);
    if (r.Ok()) {
      outbox.Remove(mail);
      ++report.sent;
      LogLine(mail.logFolder, clock_, "alerta: e-mail \"" + mail.subject + "\" enviado para " + Recipients(mail.to));
      continue;
    }
    // By its kind, not its words: libcurl's words carry how long a connection took.
    const std::string problem = std::to_string(static_cast<int>(r.problem)) + " " + std::to_string(r.responseCode);
    if (r.Permanent()) {
      outbox.SetAside(mail);
      ++report.refused;
    } else {
      ++report.waiting;
    }
    // A reason is logged and reported once per mail, not at every attempt.
    if (problem != mail.lastProblem || r.Permanent()) {
      report.problems.push_back("e-mail \"" + mail.subject + "\" " +
                                (r.Permanent() ? "recusado, não será reenviado: " : "não enviado, fica na fila: ") +
                                ProblemText(r));
      report.problemsEnglish.push_back(
          std::string(r.Permanent() ? "mail refused, not sent again: " : "mail not sent, kept in the queue: ") +
          ProblemTextEnglish(r));
      LogLine(mail.logFolder, clock_, "alerta: " + report.problems.back());
      // Only transient failures store lastProblem, since a permanently refused mail has already
      // left the queue.
      if (!r.Permanent()) {
        mail.lastProblem = problem;
        outbox.Rewrite(mail);
      }
    }
    // What keeps one mail from its server (no answer, TLS, the login) keeps the others too.
    if (!r.Permanent()) {
      // Example: five mails queued and a transient failure at i = 1; this mail was counted above,
      // so waiting grows by 5 - 1 - 1 = 3 more.
      report.waiting += queued.size() - i - 1;
      return;
    }
  }
}

// The pending check-in is taken before the URL is checked. A check-in recorded while a URL was set
// is therefore dropped if the URL is now empty, and a failed request is not retried.
void Alerts::DeliverCheckIn(Outbox& outbox, DeliveryReport& report) const {
  const std::optional<PendingCheckIn> pending = outbox.TakeCheckIn();
  if (!pending || settings_.checkInUrl.empty()) return;
  // Made once: a monitor that hears nothing raises its own alarm, which is the point.
  const TransferResult r = CheckIn(settings_.checkInUrl, settings_.caFile);
  if (r.Ok()) {
    report.checkedIn = true;
    LogLine(pending->logFolder, clock_, "alerta: backup completo avisado em " + settings_.checkInUrl);
    return;
  }
  report.problems.push_back("aviso de backup completo não enviado: " + ProblemText(r));
  report.problemsEnglish.push_back("check-in failed: " + ProblemTextEnglish(r));
  LogLine(pending->logFolder, clock_, "alerta: " + report.problems.back());
}

// Returns an empty report when another process holds the delivery turn. An exception from opening
// the outbox or locking its state becomes one problem in each language.
DeliveryReport Alerts::Deliver() const noexcept {
  DeliveryReport report;
  if (!settings_.Wanted()) return report;
  if (!problem_.empty()) {
    report.problems.push_back("a configuração dos avisos não serve: " + problem_);
    report.problemsEnglish.push_back("the alert settings cannot work: " + problem_);
    return report;
  }
  try {
    Outbox outbox(StateFolder());
    const DeliveryTurn turn(outbox);
    if (!turn.Taken()) return report;
    DeliverMail(outbox, report);
    DeliverCheckIn(outbox, report);
  } catch (const std::exception& e) {
    report.problems.push_back(std::string("fila de e-mails: ") + e.what());
    report.problemsEnglish.push_back(std::string("mail queue: ") + e.what());
  }
  return report;
}

}  // namespace alerts
