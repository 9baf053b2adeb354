/*
 * Finds the run folders in a chosen folder (names of 14 digits read as a start time), reads each
 * one's owner and state from its manifest or copy record, and decides which to delete so that each
 * owner keeps `keep` complete runs. ApplyRetention lists the folders, finds the new run among
 * them, plans against it, removes the doomed folders and logs every step. Folders named far in the
 * future are reported and kept. Links, unreadable manifests and folders holding foreign files are
 * never listed, so never removed.
 */
#include "run/Retention.h"

#include <algorithm>
#include <filesystem>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"
#include "run/RunLog.h"
#include "runfiles/CopyRecord.h"

namespace run {
namespace fs = std::filesystem;
namespace {

// A folder named more than a day after now is taken as written under a wrong clock.
constexpr std::time_t kWrongClockMargin = 24 * 60 * 60;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name a run or a copy writes into its folder: scripts (whole, compressed, incomplete, staged,
// encrypted), the manifest (staged, encrypted or not) and an encrypted copy's record.
bool OurFileName(const std::string& name) {
  // Suffixes are stripped in this order, each once: "x.sql.incompleto.tmp" becomes "x.sql", but
  // "x.sql.tmp.incompleto" stays "x.sql.tmp" and is not ours.
  std::string base = name;
  for (const char* suffix : {".tmp", ".incompleto", ".tvx"})
    if (EndsWith(base, suffix)) base.resize(base.size() - std::string(suffix).size());
  return base == runfiles::kManifestFileName || base == runfiles::kCopyRecordFileName || EndsWith(base, ".sql") ||
         EndsWith(base, ".sql.zst");
}

// InProgress, or any other value, means the run never finished: it counts as killed.
RunState StateOf(runfiles::RunStatus status) {
  switch (status) {
    case runfiles::RunStatus::Complete:
      return RunState::Complete;
    case runfiles::RunStatus::Incomplete:
      return RunState::Incomplete;
    case runfiles::RunStatus::InProgress:
      break;
  }
  return RunState::Killed;
}

// An encrypted copy's folder says whose run it holds in its plain record; without the record
// (a copy cut short) it counts as a killed run.
std::optional<RunFolderEntry> ReadCopyRecordFolder(RunFolderEntry entry, const fs::path& record) {
  std::error_code ec;
  // A record that is a link is not read; the folder is left out.
  if (fs::is_symlink(fs::symlink_status(record, ec))) return std::nullopt;
  try {
    const runfiles::CopyRecord r = runfiles::ReadCopyRecord(entry.path);
    entry.database = r.database;
    entry.server = ServerIdentity(r.serverHost, r.serverPort);
    entry.state = StateOf(r.status);
    // The order starts as the name's start time and becomes the end time when one can be parsed.
    if (const std::optional<std::time_t> ended = runfiles::ParseIsoTime(r.endedAt)) entry.order = *ended;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return entry;
}

// A folder without a manifest is a killed run's only when every entry in it is a regular file
// with one of our names.
bool HoldsOnlyOurFiles(const fs::path& folder) {
  std::error_code ec;
  // An empty folder passes; a folder that cannot be listed fails through `ec`.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec) || e.is_symlink(ec) || !OurFileName(platform::Utf8Path(e.path().filename())))
      return false;
  }
  return !ec;
}

std::string WithDelimiter(std::string path) {
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  return path;
}

std::optional<RunFolderEntry> ReadRunFolder(const std::string& chosenFolder, const fs::directory_entry& e) {
  const std::string name = platform::Utf8Path(e.path().filename());
  const std::optional<std::time_t> started = RunFolderTime(name);
  std::error_code ec;
  // symlink_status: a link is never a run folder, whatever it points to.
  if (!started || !fs::is_directory(e.symlink_status(ec))) return std::nullopt;
  RunFolderEntry entry;
  entry.name = name;
  // Built from chosenFolder as given, so it compares equal to ApplyRetention's newPath only when
  // the new folder is spelled the same way.
  entry.path = WithDelimiter(chosenFolder) + name + platform::PathDelimiter();
  entry.order = *started;
  const fs::path manifest = e.path() / runfiles::kManifestFileName;
  const fs::path record = e.path() / runfiles::kCopyRecordFileName;
  // A manifest wins over a record; with neither, only the file names decide.
  if (!fs::exists(fs::symlink_status(manifest, ec)) && fs::exists(fs::symlink_status(record, ec)))
    return ReadCopyRecordFolder(entry, record);
  if (!fs::exists(fs::symlink_status(manifest, ec))) {
    if (!HoldsOnlyOurFiles(e.path())) return std::nullopt;
    entry.state = RunState::Killed;
    return entry;
  }
  if (fs::is_symlink(fs::symlink_status(manifest, ec))) return std::nullopt;
  try {
    const runfiles::Manifest m = runfiles::ReadManifest(entry.path);
    entry.database = m.database;
    // Older manifests carry no server; the empty server then matches any in SameOwner.
    if (m.formatVersion >= 2) entry.server = ServerIdentity(m.serverHost, m.serverPort);
    entry.state = StateOf(m.status);
    if (const std::optional<std::time_t> ended = runfiles::ParseIsoTime(m.endedAt)) entry.order = *ended;
    for (const runfiles::ManifestTable& t : m.tables) entry.bytes += t.bytes;
  } catch (const std::exception&) {
    return std::nullopt;  // a manifest we cannot read: not a folder this program may touch
  }
  return entry;
}

bool SameOwner(const RunFolderEntry& run, const RunFolderEntry& newRun) {
  // A killed folder with no known database counts as every new run's, and so can be removed for
  // any of them.
  if (run.database.empty()) return run.state == RunState::Killed;
  if (run.database != newRun.database) return false;
  return run.server.empty() || newRun.server.empty() || run.server == newRun.server;
}

}  // namespace

std::string ServerIdentity(const std::string& host, unsigned port) {
  std::string h = host;
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (h.empty() || h == "127.0.0.1" || h == "::1" || h == "[::1]") h = "localhost";
  return h + ":" + std::to_string(port ? port : 3306);
}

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
  // mktime decides daylight saving and normalises out-of-range fields (month 13, second 60) rather
  // than rejecting them.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

std::vector<RunFolderEntry> ListRunFolders(const std::string& chosenFolder) {
  std::vector<RunFolderEntry> runs;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(platform::NativePath(chosenFolder), ec))
    if (std::optional<RunFolderEntry> run = ReadRunFolder(chosenFolder, e)) runs.push_back(std::move(*run));
  // The names are fixed-width digits, so name order is start-time order.
  std::sort(runs.begin(), runs.end(), [](const RunFolderEntry& a, const RunFolderEntry& b) { return a.name < b.name; });
  return runs;
}

std::optional<std::time_t> LastCompleteRun(const std::string& chosenFolder) {
  std::optional<std::time_t> last;
  for (const RunFolderEntry& r : ListRunFolders(chosenFolder))
    if (r.state == RunState::Complete) last = RunFolderTime(r.name);
  return last;
}

RetentionPlan PlanRetention(const std::vector<RunFolderEntry>& runs, const RunFolderEntry& newRun, int keep,
                            std::time_t now) {
  RetentionPlan plan;
  std::vector<const RunFolderEntry*> mine;
  for (const RunFolderEntry& r : runs) {
    const std::optional<std::time_t> named = RunFolderTime(r.name);
    // Future-named folders are neither doomed nor counted among the complete ones.
    if (named && *named > now + kWrongClockMargin)
      plan.wrongClock.push_back(r.path);
    else if (SameOwner(r, newRun))
      mine.push_back(&r);
  }
  // A keep of zero or less deletes nothing.
  if (keep <= 0) return plan;
  std::sort(mine.begin(), mine.end(), [](const RunFolderEntry* a, const RunFolderEntry* b) {
    // Newest first by end (or start) time, ties broken by name.
    return a->order != b->order ? a->order > b->order : a->name > b->name;
  });
  // From the newest down: once `keep` complete runs are counted, what is older goes, except the
  // new run and what ended after it.
  int completeNewer = 0;
  // With keep 2 and, newest first, complete, killed, complete, complete: the count is checked
  // before it grows, so the first three stay and only the last goes.
  for (const RunFolderEntry* r : mine) {
    // The new run, and any run that ended after it, is never doomed but still counts when
    // complete.
    const bool protectedRun = r->path == newRun.path || r->order > newRun.order;
    if (completeNewer >= keep && !protectedRun) plan.doomed.push_back(r->path);
    if (r->state == RunState::Complete) ++completeNewer;
  }
  return plan;
}

std::optional<std::string> RemoveRunFolder(const std::string& path) {
  std::error_code ec;
  // Without the trailing delimiter: the folder itself, whose links (if any) go as links.
  std::string folder = path;
  while (platform::EndsWithPathDelimiter(folder)) folder.pop_back();
  if (fs::is_symlink(fs::symlink_status(platform::NativePath(folder), ec))) return "it is a symbolic link, not deleted";
  // remove_all deletes links inside the folder as links, not what they point to.
  fs::remove_all(platform::NativePath(folder), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

RetentionResult ApplyRetention(const std::string& chosenFolder, const std::string& newRunFolder, int keep,
                               const runfiles::Clock& clock) {
  RetentionResult result;
  RunLog log(chosenFolder, clock);
  const std::vector<RunFolderEntry> runs = ListRunFolders(chosenFolder);
  const std::string newPath = WithDelimiter(newRunFolder);
  const auto newRun =
      std::find_if(runs.begin(), runs.end(), [&](const RunFolderEntry& r) { return r.path == newPath; });
  // Nothing is deleted when the new folder is not a listed run folder.
  if (newRun == runs.end()) {
    log.Line("retenção: não realizada: a pasta " + newPath + " não é um backup deste programa");
    return result;
  }
  const RetentionPlan plan = PlanRetention(runs, *newRun, keep, clock());
  for (const std::string& path : plan.wrongClock)
    log.Line("retenção: a pasta " + path + " tem data futura (relógio errado?); mantida");
  for (const std::string& path : plan.doomed) {
    if (const std::optional<std::string> failure = RemoveRunFolder(path)) {
      result.failures.push_back(path + ": " + *failure);
      log.Line("retenção: não foi possível apagar " + path + ": " + *failure);
    } else {
      result.deleted.push_back(path);
      log.Line("retenção: apagada a pasta " + path + " (mantidos " + std::to_string(keep) + " backups completos)");
    }
  }
  return result;
}

}  // namespace run
