#include "run/Retention.h"

#include <algorithm>
#include <filesystem>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"
#include "run/RunLog.h"
#include "runfiles/Manifest.h"

namespace run {
namespace fs = std::filesystem;

std::optional<std::time_t> RunFolderTime(const std::string& name) {
  if (name.size() != 14 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto number = [&](size_t at, size_t n) { return std::stoi(name.substr(at, n)); };
  std::tm t{};
  t.tm_year = number(0, 4) - 1900;
  t.tm_mon = number(4, 2) - 1;
  t.tm_mday = number(6, 2);
  t.tm_hour = number(8, 2);
  t.tm_min = number(10, 2);
  t.tm_sec = number(12, 2);
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

std::vector<RunFolderEntry> ListRunFolders(const std::string& chosenFolder) {
  std::vector<RunFolderEntry> runs;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(platform::NativePath(chosenFolder), ec)) {
    const std::string name = e.path().filename().string();
    if (!RunFolderTime(name) || !e.is_directory(ec)) continue;
    std::string path = chosenFolder;
    if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
    path += name + platform::PathDelimiter();
    try {
      const runfiles::Manifest m = runfiles::ReadManifest(path);
      runs.push_back({name, path, m.status == runfiles::RunStatus::Complete});
    } catch (const std::exception&) {
      // No manifest of ours (or one we cannot read): not a folder this program may touch.
    }
  }
  std::sort(runs.begin(), runs.end(), [](const RunFolderEntry& a, const RunFolderEntry& b) { return a.name < b.name; });
  return runs;
}

std::vector<std::string> PlanRetention(const std::vector<RunFolderEntry>& runs, int keep) {
  std::vector<std::string> doomed;
  if (keep <= 0) return doomed;
  // From the newest down: once `keep` complete runs are counted, everything older goes.
  int completeNewer = 0;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (completeNewer >= keep)
      doomed.push_back(it->path);
    else if (it->complete)
      ++completeNewer;
  }
  return doomed;
}

RetentionResult ApplyRetention(const std::string& chosenFolder, int keep, const runfiles::Clock& clock) {
  RetentionResult result;
  RunLog log(chosenFolder, clock);
  for (const std::string& path : PlanRetention(ListRunFolders(chosenFolder), keep)) {
    std::error_code ec;
    fs::remove_all(platform::NativePath(path), ec);
    if (ec) {
      result.failures.push_back(path + ": " + ec.message());
      log.Line("retenção: não foi possível apagar " + path + ": " + ec.message());
    } else {
      result.deleted.push_back(path);
      log.Line("retenção: apagada a pasta " + path + " (mantidos " + std::to_string(keep) + " backups completos)");
    }
  }
  return result;
}

}  // namespace run
