#include "tools/WholeDatabase.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/TextEncoding.h"
#include "run/BackupRun.h"

namespace tools {
namespace {

// Follows the run on a terminal with a one-line progress bar (table n of N and the percent of
// the current table), reports each failed table as it happens and ends with a summary.
class TerminalReport final : public run::RunObserver {
 public:
  TerminalReport() : terminal_(isatty(STDERR_FILENO) != 0) {}

  void TableStarted(size_t index, size_t count, const std::u16string& table) override {
    n_ = index + 1;
    total_ = count;
    name_ = platform::Utf16ToUtf8(table);
    percent_ = -1;
  }
  void Progress(const std::u16string&, int32_t, int32_t, int32_t percent) override {
    if (!terminal_ || percent == percent_) return;
    percent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r\033[K[%zu/%zu] [%.*s%*s] %3d%% %s", n_, total_, filled,
                 "##############################", kWidth - filled, "", percent, name_.c_str());
    std::fflush(stderr);
  }
  void TableFinished(size_t, const run::TableOutcome& outcome) override {
    if (outcome.ok) return;
    ClearBar();
    std::fprintf(stderr, "tarvix-dump: table %s: %s\n", name_.c_str(), outcome.failure.message.c_str());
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
    for (const run::TableOutcome& t : result.tables)
      if (t.escapedName) std::printf("escaped: %s -> %s\n", platform::Utf16ToUtf8(t.table).c_str(), t.path.c_str());
    for (const run::TableOutcome& t : result.tables)
      for (const std::string& w : t.warnings) std::printf("warning: %s\n", w.c_str());
    for (const run::TableOutcome& t : result.tables)
      if (!t.ok)
        std::printf("failed: %s (%s): %s\n", platform::Utf16ToUtf8(t.table).c_str(), t.path.c_str(), t.failure.message.c_str());
  }

 private:
  void ClearBar() {
    if (terminal_) std::fprintf(stderr, "\r\033[K");
  }

  bool terminal_;
  size_t n_ = 0, total_ = 0;
  std::string name_;
  int percent_ = -1;
};

}  // namespace

int BackupWholeDatabase(const DumpArgs& args, db::TMyConnection& connection, dump::TMyDump& dump) {
  connection.Open();
  TerminalReport report;
  const run::RunResult result = run::RunBackup({connection, dump, args.database, args.outputDir}, report);
  return result.Complete() ? 0 : 1;
}

}  // namespace tools
