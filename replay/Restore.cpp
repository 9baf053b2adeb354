/*
 * Restores either a checked run folder or a single script file by building replay jobs and handing
 * them to ReplayTables. A folder with problems is refused unless forced, and with create its
 * structure is read and judged whole before the database and tables are made. Views are counted,
 * not replayed. A single script is refused when it is a link or looks incomplete, and a rowless
 * script naming a view is only counted.
 */
#include "replay/Restore.h"

#include <filesystem>
#include <memory>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"

#include "replay/ServerLimits.h"
#include "replay/SingleScript.h"
#include "run/Catalogue.h"
#include "runfiles/StructureManifest.h"

namespace restore {
namespace {

// The structure read and judged whole before anything is created; then the database and its
// missing tables. False: refused, nothing was created.
bool CreateStructureFirst(const RestoreRequest& request, const CheckedFolder& folder, RestoreReport& report,
                          std::unique_ptr<StructureBuilder>& builder) {
  const runfiles::Manifest& m = folder.manifest;
  // Without recorded structure nothing can be created, so the request is refused before anything
  // is read.
  if (m.structureJson.empty()) {
    report.problems.push_back({"", runfiles::kManifestFileName,
                               "the run holds no structure (it was made before runs recorded it): restore it into a "
                               "database that holds its tables, without --create"});
    report.refused = true;
    return false;
  }
  std::vector<StructureStatement> statements;
  try {
    statements = ReadStructure(request.target, m, folder.key.get());
  } catch (const StructureRefused& e) {
    report.problems.insert(report.problems.end(), e.problems.begin(), e.problems.end());
    report.refused = true;
    return false;
  }
  const runfiles::StructureManifest structure = runfiles::ParseStructure(m.structureJson, request.target);
  builder =
      std::make_unique<StructureBuilder>(request.settings, request.database, std::move(statements), request.structure);
  builder->CreateDatabaseAndTables(structure.characterSet, structure.collation, report.structure);
  return true;
}

}  // namespace

bool RestoreReport::AllRestored() const {
  // A refusal, any problem or a structure failure fails the report even when every table was
  // restored; an empty result list with none of these counts as all restored.
  if (refused || !problems.empty() || !structure.Ok()) return false;
  for (const TableResult& r : results)
    if (r.status != ReplayOutcome::Status::Restored) return false;
  return true;
}

std::vector<ReplayJob> TableJobs(const CheckedFolder& folder, size_t* views) {
  std::vector<ReplayJob> jobs;
  for (const CheckedScript& s : folder.whole) {
    const runfiles::ManifestTable& t = folder.manifest.tables[s.index];
    if (t.kind == runfiles::ObjectKind::View) {
      // views may be null when the caller does not want the count.
      if (views) ++*views;
      continue;
    }
    jobs.push_back({t.name, s.path, t.bytes, false, "", folder.key});
  }
  return jobs;
}

RestoreReport Restore(const RestoreRequest& request, ReplayObserver& observer, const std::atomic<bool>& cancel) {
  RestoreReport report;
  const std::filesystem::path target = platform::NativePath(request.target);
  ConnectionSettings settings = request.settings;
  std::vector<ReplayJob> jobs;
  std::unique_ptr<StructureBuilder> builder;
  if (std::filesystem::is_directory(target)) {
    // At least one thread is passed even when the options ask for zero.
    CheckedFolder folder = CheckRunFolder(request.target, std::max(1u, request.options.threads), request.key);
    report.problems = folder.problems;
    if (!report.problems.empty() && !request.force) {
      report.refused = true;
      return report;
    }
    // The scripts are replayed in the character set the run's manifest records, replacing the one
    // copied from the request.
    settings.charset = folder.manifest.charset;
    if (request.create) {
      if (!CreateStructureFirst(request, folder, report, builder)) return report;
    }
    jobs = TableJobs(folder, &report.views);
  } else {
    report.singleScript = true;
    if (request.create)
      throw std::runtime_error(
          "--create takes a run folder, whose structure it creates; a single script holds rows "
          "only");
    if (request.key) throw std::runtime_error("--key reads an encrypted copy's run folder, not a single script");
    const std::string name = platform::Utf8Path(target.filename());
    std::error_code e;
    // The error-code form of symlink_status is used here; a path that does not exist is then
    // refused by the regular-file check below.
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
    const ScriptTable table = TableOfScript(request.target, AskServerLimits(*c).maxStatement);
    // A script with no rows whose name is a view in the target database is counted as a view, and
    // nothing is replayed.
    if (!table.hasRows && run::CatalogueViews(*c, request.database).count(platform::Utf8ToUtf16(table.name))) {
      ++report.views;
      return report;
    }
    jobs.push_back({table.name, request.target, std::filesystem::file_size(target), false,
                    table.hasRows ? table.name : "", nullptr});
  }
  report.results = ReplayTables(settings, request.database, std::move(jobs), request.options, observer, cancel);
  // The builder exists only with create; the remaining objects are made after the tables' rows,
  // and only when the replay was not cancelled.
  if (builder && !cancel.load()) builder->CreateObjects(report.structure);
  return report;
}

}  // namespace restore
