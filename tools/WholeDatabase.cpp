#include "tools/WholeDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "dump/MySQLInfo.h"
#include "platform/CommandLine.h"
#include "platform/TextEncoding.h"
#include "run/BackupRun.h"
#include "run/Retention.h"
#include "run/RunLog.h"
#include "tools/restore/VerifyRun.h"

namespace tools {
namespace {

// Follows the run on a terminal with a one-line progress bar (tables started of all, the percent
// of the oldest table in flight, then those of the others), reports each failed table as it
// happens and ends with a summary.
class TerminalReport final : public run::RunObserver {
 public:
  TerminalReport() : terminal_(platform::IsTerminal(stderr)) {}

  void TableStarted(size_t, size_t count, const std::u16string&) override {
    ++started_;
    total_ = count;
  }
  void Progress(const std::u16string& name, int32_t, int32_t, int32_t percent) override {
    auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& t) { return t.name == name; });
    if (it == inFlight_.end()) it = inFlight_.insert(inFlight_.end(), {name, platform::Utf16ToUtf8(name), -1});
    if (it->percent == percent) return;
    it->percent = percent;
    Draw();
  }
  void TableFinished(size_t, const run::TableOutcome& outcome) override {
    // The progress names a table as its statements do: bare, or between backticks.
    const std::u16string bare = dump::TMySQLInfo::QuoteIdentifier(outcome.table, false);
    const std::u16string quoted = dump::TMySQLInfo::QuoteIdentifier(outcome.table, true);
    std::erase_if(inFlight_, [&](const InFlight& t) { return t.name == bare || t.name == quoted; });
    if (outcome.ok) return;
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
      escaped += t.escapedName;
      failures += !t.ok;
    }
    std::printf("%s\n", result.folder.c_str());
    std::printf("tables: %zu, rows: %lld, bytes: %llu, seconds: %.2f, escaped file names: %zu, failures: %zu\n",
                result.listed.size(), static_cast<long long>(result.Rows()),
                static_cast<unsigned long long>(result.Bytes()), result.seconds, escaped, failures);
    std::printf("connections: %zu\n", result.readers);
    if (!result.readersNote.empty()) std::printf("connections note: %s\n", result.readersNote.c_str());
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

  void Draw() {
    if (!terminal_ || inFlight_.empty()) return;
    constexpr int kWidth = 30;
    const InFlight& oldest = inFlight_.front();
    const int filled = std::clamp(oldest.percent, 0, 100) * kWidth / 100;
    std::fprintf(stderr, "\r\033[K[%zu/%zu] [%.*s%*s] %3d%% %s", started_, total_, filled,
                 "##############################", kWidth - filled, "", oldest.percent, oldest.text.c_str());
    for (size_t i = 1; i < inFlight_.size(); ++i)
      std::fprintf(stderr, ", %d%% %s", inFlight_[i].percent, inFlight_[i].text.c_str());
    std::fflush(stderr);
  }
  void ClearBar() {
    if (terminal_) std::fprintf(stderr, "\r\033[K");
  }

  bool terminal_;
  size_t started_ = 0, total_ = 0;
  std::vector<InFlight> inFlight_;
};

// Replays the run into a scratch database and compares it with its manifest; the result goes
// into the manifest, the run log and the summary.
bool VerifyFolder(const DumpArgs& args, const std::string& folder) {
  restore::ConnectionSettings settings;
  static_cast<db::ServerSettings&>(settings) = args.connection.server;
  run::RunLog log(args.outputDir, runfiles::SystemClock());
  try {
    restore::VerifyObserver quiet;
    const std::atomic<bool> never{false};
    const restore::VerifyReport report =
        restore::VerifyRun(settings, args.connection.database, folder, 2, quiet, never);
    for (const restore::TableVerdict& t : report.tables) {
      std::printf("verified: %s: %s\n", t.table.c_str(), t.detail.c_str());
      if (!t.ok) log.Line("verificação: tabela " + t.table + ": " + t.detail);
    }
    log.Line(report.AllOk() ? "verificação: ok, " + folder : "verificação: falhou, " + folder);
    std::printf("verification: %s\n", report.AllOk() ? "ok" : "FAILED");
    return report.AllOk();
  } catch (const std::exception& e) {
    log.Line(std::string("verificação: não realizada: ") + e.what());
    std::fprintf(stderr, "tarvix-dump: verification: %s\n", e.what());
    return false;
  }
}

}  // namespace

int BackupWholeDatabase(const DumpArgs& args, db::TMyConnection& connection, dump::TMyDump& dump) {
  connection.Open();
  TerminalReport report;
  run::RunRequest request{connection, dump, args.connection.database, args.outputDir};
  request.threads = static_cast<unsigned>(args.threads);
  request.compress = args.compress;
  const run::RunResult result = run::RunBackup(request, report);
  bool proven = result.Complete();
  if (proven && args.verify) proven = VerifyFolder(args, result.folder);
  // Retention only after a run that is whole (and proven, when asked), so a failure deletes nothing.
  if (proven && args.keep > 0) {
    const run::RetentionResult kept = run::ApplyRetention(args.outputDir, args.keep, runfiles::SystemClock());
    for (const std::string& path : kept.deleted) std::printf("deleted: %s\n", path.c_str());
    for (const std::string& failure : kept.failures)
      std::fprintf(stderr, "tarvix-dump: could not delete %s\n", failure.c_str());
  }
  return proven ? 0 : 1;
}

}  // namespace tools
