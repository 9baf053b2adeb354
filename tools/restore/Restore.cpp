#include "tools/restore/Restore.h"

#include <filesystem>

#include "tools/restore/SingleScript.h"

namespace restore {

bool RestoreReport::AllRestored() const {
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
      if (views) ++*views;
      continue;
    }
    jobs.push_back({t.name, s.path, t.bytes});
  }
  return jobs;
}

RestoreReport Restore(const RestoreRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel) {
  RestoreReport report;
  const std::filesystem::path target(std::u8string(request.target.begin(), request.target.end()));
  ConnectionSettings settings = request.settings;
  std::vector<ReplayJob> jobs;
  if (std::filesystem::is_directory(target)) {
    CheckedFolder folder = CheckRunFolder(request.target, std::max(1u, request.options.threads));
    report.problems = folder.problems;
    if (!report.problems.empty() && !request.force) {
      report.refused = true;
      return report;
    }
    settings.charset = folder.manifest.charset;
    jobs = TableJobs(folder, &report.views);
  } else {
    if (!std::filesystem::is_regular_file(target))
      throw std::runtime_error("\"" + request.target + "\" is neither a run folder nor a script file");
    jobs.push_back({TableOfScript(request.target), request.target, std::filesystem::file_size(target)});
  }
  report.results = ReplayTables(settings, request.database, std::move(jobs), request.options, observer, cancel);
  return report;
}

}  // namespace restore
