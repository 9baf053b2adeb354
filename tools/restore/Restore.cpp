/*
 * Replays either a run folder or a single .sql script into a database. A folder is first checked
 * against its manifest; each non-view table script becomes a ReplayJob, and the manifest's
 * character set is used for the connection. A single script is refused when it is a link or named
 * as incomplete. Its table is found by reading the script, and a script without rows for a view is
 * only counted. All jobs then go to ReplayTables, whose results make up the report.
 */
#include "tools/restore/Restore.h"

#include <filesystem>

#include "access/MyQuery.h"

#include "tools/restore/ServerLimits.h"
#include "tools/restore/SingleScript.h"

namespace restore {
namespace {

bool IsView(db::TMyConnection& c, const std::string& name) {
  db::TMyQuery q(&c);
  // DATABASE() is the connection's current database, so the check applies to the database the
  // connection was opened on.
  q.SetSQL("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t");
  q.ParamByName("t").SetAsString(name);
  q.Open();
  // No row means no such table or view, which counts as not a view.
  return !q.Eof() && q.Fields(0).AsString() == "VIEW";
}

}  // namespace

bool RestoreReport::AllRestored() const {
  // A refusal, any folder problem or any result other than Restored makes the restore incomplete;
  // no results and no problems count as complete.
  if (refused || !problems.empty()) return false;
  for (const TableResult& r : results)
    if (r.status != ReplayOutcome::Status::Restored) return false;
  return true;
}

std::vector<ReplayJob> TableJobs(const CheckedFolder& folder, size_t* views) {
  std::vector<ReplayJob> jobs;
  for (const CheckedScript& s : folder.whole) {
    const runfiles::ManifestTable& t = folder.manifest.tables[s.index];
    if (t.kind == runfiles::ObjectKind::View) {
      // Views are only counted, not replayed; a null views pointer skips the count.
      if (views) ++*views;
      continue;
    }
    jobs.push_back({t.name, s.path, t.bytes, false, "", folder.key});
  }
  return jobs;
}

RestoreReport Restore(const RestoreRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel) {
  RestoreReport report;
  // The target is built from a u8string so its UTF-8 bytes are read as UTF-8 on every platform.
  const std::filesystem::path target(std::u8string(request.target.begin(), request.target.end()));
  ConnectionSettings settings = request.settings;
  std::vector<ReplayJob> jobs;
  if (std::filesystem::is_directory(target)) {
    // Checked with at least one thread, even if zero was requested.
    CheckedFolder folder = CheckRunFolder(request.target, std::max(1u, request.options.threads), request.key);
    report.problems = folder.problems;
    // Any problem refuses the folder unless --force; with --force the whole scripts are replayed
    // and the problems stay in the report.
    if (!report.problems.empty() && !request.force) {
      report.refused = true;
      return report;
    }
    settings.charset = folder.manifest.charset;
    jobs = TableJobs(folder, &report.views);
  } else {
    report.singleScript = true;
    if (request.key) throw std::runtime_error("--key reads an encrypted copy's run folder, not a single script");
    const std::u8string u8 = target.filename().u8string();
    const std::string name(u8.begin(), u8.end());
    std::error_code e;
    // A link or an incomplete script is refused before the target's type is checked and before any
    // connection is opened.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, e)))
      report.problems.push_back({"", name, kLinkedScriptText});
    else if (IsIncompleteScript(name))
      report.problems.push_back({"", name, kIncompleteScriptText});
    if (!report.problems.empty()) {
      report.refused = true;
      return report;
    }
    if (!std::filesystem::is_regular_file(target))
      throw std::runtime_error("\"" + request.target + "\" is neither a run folder nor a script file");
    auto c = OpenConnection(settings, request.database);
    // The script is read against the server's statement size limit to find its table and whether
    // it holds rows.
    const ScriptTable table = TableOfScript(request.target, AskServerLimits(*c).maxStatement);
    // A script without rows whose name is a view in the target is counted as a view, with nothing
    // replayed.
    if (!table.hasRows && IsView(*c, table.name)) {
      ++report.views;
      return report;
    }
    jobs.push_back({table.name, request.target, std::filesystem::file_size(target), false,
                    table.hasRows ? table.name : "", nullptr});
  }
  report.results = ReplayTables(settings, request.database, std::move(jobs), request.options, observer, cancel);
  return report;
}

}  // namespace restore
