#include "run/BackupRun.h"

#include <charconv>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "platform/TextEncoding.h"
#include "run/Catalogue.h"
#include "run/Definitions.h"
#include "run/FailureText.h"
#include "run/FolderLock.h"
#include "run/FreeSpace.h"
#include "run/ParallelRun.h"
#include "run/ReaderChoice.h"
#include "run/RunLog.h"
#include "run/RunManifest.h"
#include "run/SharedSnapshot.h"
#include "run/StructureFiles.h"
#include "run/TableScript.h"

namespace run {
namespace {

// The run's hooks into its dump, for the run's length: progress through the observer (after the
// dump's own handler), the observer's stop between rows, and the catalogue's views.
class DumpHooks {
 public:
  DumpHooks(dump::TMyDump& dump, RunObserver& observer, const std::set<std::u16string>& views)
      : dump_(dump), own_(dump.OnBackupProgress), ownStop_(dump.StopCheck), ownViews_(dump.KnownViews()) {
    dump.OnBackupProgress = [this, &observer](dump::TDADump* sender, const std::u16string& name, int32_t num,
                                              int32_t count, int32_t percent) {
      if (own_) own_(sender, name, num, count, percent);
      observer.Progress(name, num, count, percent);
    };
    dump.StopCheck = [&observer] { return observer.StopRequested(); };
    dump.SetKnownViews(&views);
  }
  ~DumpHooks() {
    dump_.OnBackupProgress = std::move(own_);
    dump_.StopCheck = std::move(ownStop_);
    dump_.SetKnownViews(ownViews_);
  }
  DumpHooks(const DumpHooks&) = delete;
  DumpHooks& operator=(const DumpHooks&) = delete;

 private:
  dump::TMyDump& dump_;
  dump::TDABackupProgressEvent own_;
  std::function<bool()> ownStop_;
  const std::set<std::u16string>* ownViews_;
};

// One table after another on the dump's own connection.
void WriteTablesInTurn(const RunRequest& request, RunObserver& observer, RunResult& result,
                       DefinitionReader& definitions) {
  const db::TMyConnection& connection = *request.dump.Connection();
  DumpHooks hooks(request.dump, observer, result.views);
  for (size_t i = 0; i < result.listed.size(); ++i) {
    if (observer.StopRequested()) {
      result.stopped = true;
      break;
    }
    observer.TableStarted(i, result.listed.size(), result.listed[i]);
    result.tables.push_back(WriteTableScript(request.dump, result.folder, result.listed[i], result.compressed));
    if (!result.tables.back().stopped && !connection.Broken())
      ReadTableDefinition(definitions, result.views.count(result.listed[i]) != 0, result.tables.back());
    observer.TableFinished(i, result.tables.back());
    if (result.tables.back().stopped) {
      result.stopped = true;
      break;
    }
    // The snapshot lives on this connection: a new one could not read the other tables as of
    // the same moment, and a broken one could only fail or wait for its time-out.
    if (connection.Broken()) {
      result.failure.kind = FailureKind::ConnectionBroken;
      result.failure.path = platform::Utf16ToUtf8(result.listed[i]);
      result.failure.message = "The connection to the server failed while " + result.failure.path +
                               " was read; the tables after it were not written";
      break;
    }
  }
}

// The structure subfolder, from what the run read; never throws.
void WriteStructure(RunResult& result, const DatabaseObjects& objects) {
  std::vector<ObjectDefinition> tables;
  std::vector<std::string> problems;
  for (const TableOutcome& t : result.tables) {
    if (t.isView) continue;
    const std::string name = platform::Utf16ToUtf8(t.table);
    if (!t.definitionProblem.empty()) problems.push_back("table " + name + ": " + t.definitionProblem);
    if (t.definition.empty()) continue;
    ObjectDefinition d;
    d.name = name;
    d.create = t.definition;
    tables.push_back(std::move(d));
  }
  try {
    result.structure = WriteStructureFiles(result.folder, tables, objects, std::move(problems));
  } catch (const std::exception& e) {
    result.structure.problems.push_back(e.what());
  }
}

// One line per failed table, per warning, and the run's end.
void LogOutcome(RunLog& log, const RunResult& result) {
  size_t failed = 0;
  for (const TableOutcome& t : result.tables) {
    const std::string name = platform::Utf16ToUtf8(t.table);
    for (const std::string& w : t.warnings) log.Line("tabela " + name + ": aviso: " + w);
    if (t.ok) continue;
    ++failed;
    log.Line("tabela " + name + ": falhou: " + FailureText(t.failure));
  }
  if (result.failure.Failed()) log.Line("erro: " + FailureText(result.failure));
  log.Line("estrutura: " + std::to_string(result.structure.objects.size()) + " objetos em " + result.structure.folder +
           "/");
  for (const std::string& p : result.structure.problems) log.Line("estrutura: aviso: " + p);
  // Tables that were not written (a stop, a broken connection) are not counted as copied.
  size_t written = 0;
  for (const TableOutcome& t : result.tables) written += t.ok ? 1 : 0;
  const std::string tables =
      written == result.listed.size()
          ? std::to_string(written) + " tabelas"
          : std::to_string(written) + " de " + std::to_string(result.listed.size()) + " tabelas copiadas";
  // Printed without the locale: a window program's locale would turn the point into a comma.
  char seconds[32];
  const auto end = std::to_chars(seconds, seconds + sizeof seconds, result.seconds, std::chars_format::fixed, 1).ptr;
  const std::string figures = tables + ", " + std::to_string(result.Rows()) + " linhas, " +
                              std::to_string(result.Bytes()) + " bytes, " + std::string(seconds, end) + " s";
  std::string status = result.Complete() ? "completo" : result.stopped ? "interrompido pelo operador" : "incompleto";
  if (failed) status += " (" + std::to_string(failed) + (failed == 1 ? " tabela com falha)" : " tabelas com falha)");
  log.Line("fim: " + status + ", " + figures + ", pasta " + result.folder);
}

// At the start, so that a run killed half-way leaves a folder that says so (and that retention
// knows as ours); replaced by the run's own at its end.
void WriteStartManifest(const RunRequest& request, const RunResult& result) {
  db::TMyConnection* connection = request.dump.Connection();
  if (!connection) throw dump::EDAError("Connection is not defined");
  RunResult started;
  started.startedAt = result.startedAt;
  started.endedAt = result.startedAt;
  runfiles::Manifest m = DescribeRun(started, *connection, request.database);
  m.status = runfiles::RunStatus::InProgress;
  m.endedAt.clear();
  runfiles::WriteManifest(result.folder, m);
}

// Last, so that a folder whose manifest is not "em andamento" is a folder whose run ended.
void WriteRunManifest(const RunRequest& request, RunResult& result) {
  try {
    db::TMyConnection* connection = request.dump.Connection();
    if (!connection) throw dump::EDAError("Connection is not defined");
    runfiles::WriteManifest(result.folder, DescribeRun(result, *connection, request.database));
  } catch (const std::exception& e) {
    if (!result.failure.Failed()) result.failure = FailureOf(e);
  }
}

void WriteTables(const RunRequest& request, RunObserver& observer, RunResult& result, DatabaseObjects& objects) {
  const auto started = std::chrono::steady_clock::now();
  try {
    observer.RunStarting(result.listed.size());
    db::TMyConnection* connection = request.dump.Connection();
    if (!connection) throw dump::EDAError("Connection is not defined");
    ReaderChoice choice{std::max(request.threads, 1u), ""};
    if (request.chooseReaders) choice = ChooseReaders(choice.readers, IsLocalServer(connection->Server), UsableCores());
    SharedSnapshot snapshot(*connection, choice.readers);
    result.binlog = snapshot.Point();
    if (result.binlog.logging == runfiles::BinlogLogging::On)
      result.binlog.inexactFor = CatalogueNonTransactional(request.catalogue, request.database);
    result.readers = snapshot.Readers().size();
    result.readersNote = snapshot.Note().empty() ? choice.note : snapshot.Note();
    // The other objects while the snapshot is open, before the rows.
    DefinitionReader definitions(*snapshot.Readers()[0]);
    objects = definitions.Objects(request.database);
    if (result.readers > 1)
      WriteTablesInParallel(request, snapshot.Readers(), observer, result);
    else
      WriteTablesInTurn(request, observer, result, definitions);
  } catch (const std::exception& e) {
    result.failure = FailureOf(e);
  }
  for (TableOutcome& t : result.tables) t.isView = result.views.count(t.table) != 0;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

RunResult RunBackup(const RunRequest& request, RunObserver& observer) {
  RunLog log(request.chosenFolder, request.clock);
  RunResult result;
  result.startedAt = request.clock();
  result.compressed = request.compress;
  std::optional<FolderLock> lock;
  try {
    CheckDatabaseExists(request.catalogue, request.database);
    if (!request.chosenFolder.empty()) runfiles::CreateFolderWithParents(request.chosenFolder);
    lock.emplace(request.chosenFolder, request.lockWaitSeconds);
    result.folder = runfiles::CreateNewRunFolder(request.chosenFolder, request.clock);
    log.Line("início: banco " + request.database + ", pasta " + result.folder);
    // Said where the operator looks, so that nobody believes a plain connection was encrypted.
    if (const db::TMyConnection* c = request.dump.Connection(); c && c->Connected() && !c->Encryption().Encrypted())
      log.Line("conexão sem criptografia (TLS): os dados desta cópia atravessaram a rede sem proteção");
    observer.RunFolderCreated(result.folder);
    if (const std::optional<SpaceShortage> short_ = CheckFreeSpace(request.chosenFolder, request.database)) {
      log.Line("aviso: espaço livre de " + MegabytesText(short_->available) + " em " + request.chosenFolder +
               ", e o backup anterior ocupou " + MegabytesText(short_->previousRun) + ": este pode não caber");
      observer.SpaceShort(short_->available, short_->previousRun);
    }
    result.listed = CatalogueTables(request.catalogue, request.database);
    result.views = CatalogueViews(request.catalogue, request.database);
    observer.TablesListed(result.listed);
    WriteStartManifest(request, result);
  } catch (const std::exception& e) {
    log.Line("backup não realizado: " + FailureText(FailureOf(e)));
    throw;
  }
  DatabaseObjects objects;
  WriteTables(request, observer, result, objects);
  WriteStructure(result, objects);
  result.endedAt = request.clock();
  WriteRunManifest(request, result);
  LogOutcome(log, result);
  result.logFailure = log.Failure();
  observer.RunFinished(result);
  return result;
}

}  // namespace run
