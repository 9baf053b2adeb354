#include "run/BackupRun.h"

#include <algorithm>
#include <chrono>

#include "platform/TextEncoding.h"
#include "run/Catalogue.h"
#include "run/ParallelRun.h"
#include "run/SharedSnapshot.h"
#include "run/TableScript.h"

namespace run {
namespace {

// Routes the dump's progress event through the observer for the length of a run, after the
// dump's own handler; the stop request is checked at every event.
class ProgressRoute {
 public:
  ProgressRoute(dump::TMyDump& dump, RunObserver& observer) : dump_(dump), own_(dump.OnBackupProgress) {
    dump.OnBackupProgress = [this, &observer](dump::TDADump* sender, const std::u16string& name, int32_t num,
                                              int32_t count, int32_t percent) {
      if (own_) own_(sender, name, num, count, percent);
      observer.Progress(name, num, count, percent);
      if (observer.StopRequested()) throw RunStopped();
    };
  }
  ~ProgressRoute() { dump_.OnBackupProgress = std::move(own_); }
  ProgressRoute(const ProgressRoute&) = delete;
  ProgressRoute& operator=(const ProgressRoute&) = delete;

 private:
  dump::TMyDump& dump_;
  dump::TDABackupProgressEvent own_;
};

// One table after another on the dump's own connection.
void WriteTablesInTurn(const RunRequest& request, RunObserver& observer, RunResult& result) {
  const db::TMyConnection& connection = *request.dump.Connection();
  ProgressRoute route(request.dump, observer);
  for (size_t i = 0; i < result.listed.size(); ++i) {
    if (observer.StopRequested()) {
      result.stopped = true;
      break;
    }
    observer.TableStarted(i, result.listed.size(), result.listed[i]);
    result.tables.push_back(WriteTableScript(request.dump, result.folder, result.listed[i]));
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

}  // namespace

RunResult RunBackup(const RunRequest& request, RunObserver& observer) {
  const auto started = std::chrono::steady_clock::now();
  RunResult result;
  CheckDatabaseExists(request.catalogue, request.database);
  result.folder = runfiles::CreateNewRunFolder(request.chosenFolder, request.clock);
  observer.RunFolderCreated(result.folder);

  result.listed = CatalogueTables(request.catalogue, request.database);
  observer.TablesListed(result.listed);

  try {
    observer.RunStarting(result.listed.size());
    db::TMyConnection* connection = request.dump.Connection();
    if (!connection) throw dump::EDAError("Connection is not defined");
    SharedSnapshot snapshot(*connection, std::max(request.threads, 1u));
    result.readers = snapshot.Readers().size();
    result.readersNote = snapshot.Note();
    if (result.readers > 1)
      WriteTablesInParallel(request, snapshot.Readers(), observer, result);
    else
      WriteTablesInTurn(request, observer, result);
  } catch (const std::exception& e) {
    result.failure = FailureOf(e);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  observer.RunFinished(result);
  return result;
}

}  // namespace run
