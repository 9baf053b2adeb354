/*
 * Runs a whole-database (--all) backup for tarvix-dump and reports it on the terminal.
 * BackupWholeDatabase opens the connection and runs run::RunBackup with a TerminalReport observing
 * the tables. It hands the result to restore::FinishRun for verification and retention, which
 * AfterRunReport prints. Then it delivers the alert queue and copies the run off the machine only
 * when the outcome is proven. A failure while opening or running raises a run-not-started alert
 * through TellRunNotStarted and is rethrown. Problems go to standard error and the summary to
 * standard output.
 */
#include "tools/WholeDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "alerts/Alerts.h"
#include "dump/MySQLInfo.h"
#include "platform/CommandLine.h"
#include "platform/TextEncoding.h"
#include "replay/AfterRun.h"
#include "run/BackupRun.h"
#include "run/Catalogue.h"
#include "run/FailureText.h"
#include "run/FreeSpace.h"
#include "run/Retention.h"
#include "run/RunLog.h"
#include "tools/copy/CopyReport.h"
#include "tools/terminal/ProgressLine.h"

namespace tools {
namespace {

// Follows the run on a terminal with a one-line progress bar (tables started of all, the percent
// of the oldest table in flight, then those of the others), reports each failed table as it
// happens and ends with a summary.
class TerminalReport final : public run::RunObserver {
 public:
  // Only a warning: the run goes on whatever the numbers say.
  void SpaceShort(uint64_t available, uint64_t previousRun) override {
    std::fprintf(stderr,
                 "tarvix-dump: warning: %s free where the run goes, and the previous run took %s: this one may "
                 "not fit\n",
                 run::MegabytesText(available).c_str(), run::MegabytesText(previousRun).c_str());
  }
  // started_ counts the TableStarted calls; the table's index is not used, and total_ takes the
  // latest count.
  void TableStarted(size_t, size_t count, const std::u16string&) override {
    ++started_;
    total_ = count;
  }
  // Entries are keyed by the name the progress events carry, so a table's events update one entry.
  void Progress(const std::u16string& name, int32_t, int32_t, int32_t percent) override {
    auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& t) { return t.name == name; });
    // Appending keeps inFlight_ in order of first event, so front() is the oldest table in flight.
    // The entry starts at -1, so its first real percent always differs and draws.
    if (it == inFlight_.end()) it = inFlight_.insert(inFlight_.end(), {name, platform::Utf16ToUtf8(name), -1});
    // Redraws only when a table's percent changes.
    if (it->percent == percent) return;
    it->percent = percent;
    Draw();
  }
  void TableFinished(size_t, const run::TableOutcome& outcome) override {
    // The progress names a table as its statements do: bare, or between backticks.
    const std::u16string bare = dump::TMySQLInfo::QuoteIdentifier(outcome.table, false);
    const std::u16string quoted = dump::TMySQLInfo::QuoteIdentifier(outcome.table, true);
    // Progress may name the table bare or quoted, so both forms are erased; an entry matching
    // neither would stay on the bar.
    std::erase_if(inFlight_, [&](const InFlight& t) { return t.name == bare || t.name == quoted; });
    if (outcome.ok) return;
    // The bar is cleared first so that the failure message does not land on the progress line.
    ClearBar();
    std::fprintf(stderr, "tarvix-dump: table %s: %s\n", platform::Utf16ToUtf8(outcome.table).c_str(),
                 outcome.failure.message.c_str());
  }
  void RunFinished(const run::RunResult& result) override {
    ClearBar();
    if (result.failure.Failed()) std::fprintf(stderr, "tarvix-dump: %s\n", result.failure.message.c_str());
    if (!result.logFailure.empty())
      std::fprintf(stderr, "tarvix-dump: warning: the run log could not be written: %s\n", result.logFailure.c_str());
    size_t escaped = 0, failures = 0;
    for (const run::TableOutcome& t : result.tables) {
      // escapedName counts as 0 or 1 per table.
      escaped += t.escapedName;
      failures += !t.ok;
    }
    // The run folder is always the first line of standard output.
    std::printf("%s\n", result.folder.c_str());
    std::printf("tables: %zu, rows: %lld, bytes: %llu, seconds: %.2f, escaped file names: %zu, failures: %zu\n",
                result.listed.size(), static_cast<long long>(result.Rows()),
                static_cast<unsigned long long>(result.Bytes()), result.seconds, escaped, failures);
    std::printf("connections: %zu\n", result.readers);
    if (!result.readersNote.empty()) std::printf("connections note: %s\n", result.readersNote.c_str());
    std::printf("structure: %zu objects in %s\n", result.structure.objects.size(), result.structure.folder.c_str());
    for (const std::string& p : result.structure.problems) std::printf("structure warning: %s\n", p.c_str());
    // Lists each table whose file name differs from its table name, with the file it went to.
    for (const run::TableOutcome& t : result.tables)
      if (t.escapedName) std::printf("escaped: %s -> %s\n", platform::Utf16ToUtf8(t.table).c_str(), t.path.c_str());
    for (const run::TableOutcome& t : result.tables)
      for (const std::string& w : t.warnings) std::printf("warning: %s\n", w.c_str());
    for (const run::TableOutcome& t : result.tables)
      if (!t.ok)
        std::printf("failed: %s (%s): %s\n", platform::Utf16ToUtf8(t.table).c_str(), t.path.c_str(),
                    t.failure.message.c_str());
  }

 private:
  struct InFlight {
    std::u16string name;
    std::string text;
    int percent;
  };

  // Does nothing when standard error is not a terminal. With a at 40% and b at 10%, started_ 3 and
  // total_ 9, the bar stands at 40 with the text "a [3/9], 10% b".
  void Draw() {
    if (!line_.OnTerminal() || inFlight_.empty()) return;
    const InFlight& oldest = inFlight_.front();
    std::string text = oldest.text + " [" + std::to_string(started_) + "/" + std::to_string(total_) + "]";
    for (size_t i = 1; i < inFlight_.size(); ++i)
      text += ", " + std::to_string(inFlight_[i].percent) + "% " + inFlight_[i].text;
    line_.Draw(oldest.percent, text);
  }
  void ClearBar() { line_.Clear(); }

  // Draws on standard error, the stream the warnings and failures share.
  tools::ProgressLine line_{stderr};
  // started_ and total_ are counts from TableStarted; total_ stays 0 until the first table starts.
  size_t started_ = 0, total_ = 0;
  std::vector<InFlight> inFlight_;
};

// The verification and retention after a run, said on the terminal.
class AfterRunReport final : public restore::AfterRunObserver {
 public:
  void TableVerified(const restore::TableVerdict& t) override {
    std::printf("verified: %s: %s\n", t.table.c_str(), t.detail.c_str());
  }
  void VerificationNotDone(const std::string& why) override {
    std::fprintf(stderr, "tarvix-dump: verification: %s\n", why.c_str());
  }
  void RunDeleted(const std::string& path) override { std::printf("deleted: %s\n", path.c_str()); }
  void DeleteFailed(const std::string& failure) override {
    std::fprintf(stderr, "tarvix-dump: could not delete %s\n", failure.c_str());
  }
};

// The mail queue handed to its server, said on the terminal; the run's status stays its own.
void Deliver(const alerts::Alerts& owner) {
  // Problems in delivery are only warnings; the process's exit code never depends on them.
  const alerts::DeliveryReport report = owner.Deliver();
  for (const std::string& p : report.problemsEnglish) std::fprintf(stderr, "tarvix-dump: warning: %s\n", p.c_str());
  if (report.sent) std::printf("mail: %zu sent\n", report.sent);
  if (report.waiting) std::printf("mail: %zu waiting in the queue\n", report.waiting);
  if (report.checkedIn) std::printf("check-in: done\n");
}

// The shop as the mails name it: LOJA of [ALERTAS], else the company's name in the database,
// else the database's.
std::string ShopName(const DumpArgs& args, db::TMyConnection& connection) {
  if (!args.alerts.shopName.empty()) return args.alerts.shopName;
  // Needs an open connection, so ShopName is called only after Open.
  const std::string company = run::CompanyName(connection);
  return company.empty() ? args.connection.database : company;
}

}  // namespace

void TellRunNotStarted(const DumpArgs& args, const std::exception& why) {
  // Returns without a word when no alert is wanted.
  if (!args.alerts.Wanted()) return;
  alerts::AlertSettings settings = args.alerts;
  // The company's name is not looked up here, since the connection may never have opened, so an
  // empty shop name falls back to the database's name.
  if (settings.shopName.empty()) settings.shopName = args.connection.database;
  const alerts::Alerts owner(settings);
  // The same time gives the alert's identifying text and its time.
  const std::time_t now = std::time(nullptr);
  owner.Raise(alerts::RunNotStarted(std::to_string(now), run::FailureText(run::FailureOf(why)), now), args.outputDir);
  Deliver(owner);
}

int BackupWholeDatabase(const DumpArgs& args, db::TMyConnection& connection, dump::TMyDump& dump) {
  TerminalReport report;
  run::RunRequest request{connection, dump, args.connection.database, args.outputDir};
  request.threads = static_cast<unsigned>(args.threads);
  request.compress = args.compress;
  run::RunResult result;
  alerts::AlertSettings alertSettings = args.alerts;
  try {
    // Opened inside the try, so a connection that cannot open also raises the run-not-started
    // alert.
    connection.Open();
    // The shop name is looked up only when an alert is wanted.
    if (alertSettings.Wanted()) alertSettings.shopName = ShopName(args, connection);
    result = run::RunBackup(request, report);
  } catch (const std::exception& e) {
    TellRunNotStarted(args, e);
    // Rethrown after the alert, so the caller still sees the failure.
    throw;
  }
  restore::AfterRunRequest after;
  // Assigns through the base-class reference, so only the ServerSettings part of after.settings is
  // overwritten.
  static_cast<db::ServerSettings&>(after.settings) = args.connection.server;
  after.database = args.connection.database;
  after.chosenFolder = args.outputDir;
  after.runFolder = result.folder;
  after.runComplete = result.Complete();
  after.verify = args.verify;
  after.keep = args.keep;
  // Fixed at 2, whatever --threads said for the backup itself.
  after.threads = 2;
  after.alerts = alertSettings;
  after.failures = run::RunFailuresText(result);
  AfterRunReport afterReport;
  const restore::AfterRunOutcome outcome = restore::FinishRun(after, afterReport);
  // Printed only when FinishRun says there was a verification to report.
  if (outcome.report) std::printf("verification: %s\n", outcome.proven ? "ok" : "FAILED");
  // Delivered after FinishRun and before the outcome is tested, so the queue goes out for failed
  // runs too.
  if (alertSettings.Wanted()) Deliver(alerts::Alerts(alertSettings));
  // An unproven run exits with 1 and is not copied.
  if (!outcome.proven) return 1;
  // Only a whole (and, when asked, proven) run leaves the machine.
  if (args.copy.settings.Any()) return CopyOnTerminal("tarvix-dump", args.copy.settings, args.outputDir, result.folder);
  // Reached when nothing is to be copied.
  return 0;
}

}  // namespace tools
