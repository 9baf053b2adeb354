#pragma once
// What a backup run reports: each table's outcome, the run's result, and the observer through
// which its caller (the backup window, the command line) follows it and may stop it.
#include <cstdint>
#include <ctime>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runfiles/BinlogPoint.h"
#include "runfiles/StructureManifest.h"

namespace run {

// What went wrong, for a caller that words it in its own language.
enum class FailureKind {
  None,
  CreateFolder,      // path, cause
  CreateFile,        // path, cause
  WriteFile,         // path, cause
  RenameFile,        // path, target, cause
  Server,            // code, cause: the server's or the client library's message
  Stopped,           // the run's observer asked it to stop
  ConnectionBroken,  // path: the table being read when the connection failed
  Settings,          // cause: a problem of Admin.ini, in Portuguese
  Other,             // message only
};

struct Failure {
  FailureKind kind = FailureKind::None;
  std::string message;  // the engine's own English message, as the command line shows it
  std::string path;
  std::string target;
  std::string cause;  // the system's reason or the server's message, as they came
  unsigned code = 0;  // the server's or the client library's error number

  bool Failed() const { return kind != FailureKind::None; }
};

// Raised from the progress event when the run's observer asks it to stop.
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("the run was stopped") {}
};

// The failure an exception of the engine's layers stands for.
Failure FailureOf(const std::exception& e);

struct TableOutcome {
  std::u16string table;
  std::string path;  // the .sql (.sql.zst) file, or that name + .incompleto after a failure
  bool ok = false;
  bool stopped = false;      // the run was stopped while this table was written
  bool escapedName = false;  // the file name differs from the table name
  Failure failure;
  std::vector<std::string> warnings;  // what the dump found odd without failing
  uint64_t bytes = 0;                 // of the file as stored
  int64_t rows = 0;                   // INSERT rows written
  bool isView = false;                // a view: its script holds no rows
  std::string sha256;                 // of the file's bytes as stored (also of a partial one)
  std::string rowDigest;              // of the rows written, 16 hexadecimal digits
  // Its CREATE TABLE (UTF-8), read inside the snapshot after its rows; empty for a view, or
  // when it could not be read (definitionProblem says why).
  std::string definition;
  std::string definitionProblem;
};

struct RunResult {
  std::string folder;                  // the run folder, ending with a delimiter
  std::vector<std::u16string> listed;  // the catalogue's tables and views, in its order
  std::set<std::u16string> views;      // the views among them
  std::vector<TableOutcome> tables;    // one per table written or tried
  bool stopped = false;                // the observer asked the run to stop
  Failure failure;                     // a failure outside any one table (e.g. the snapshot)
  size_t readers = 1;                  // connections that read inside the run's snapshot
  std::string readersNote;             // why fewer than asked for, empty when as many
  double seconds = 0;
  std::time_t startedAt = 0, endedAt = 0;  // by the run's clock
  std::string logFailure;                  // why the run log could not be written, if it could not
  bool compressed = false;                 // the scripts are stored as "<name>.sql.zst"
  // Where the snapshot stands in the server's binary log; Unknown when no snapshot was taken.
  runfiles::BinlogPoint binlog;
  // The structure subfolder's files and objects, and what could not be read (the rows are
  // backed up all the same).
  runfiles::StructureManifest structure;

  bool Complete() const;
  uint64_t Bytes() const;
  int64_t Rows() const;
};

// Every call comes on the run's thread, from inside RunBackup, also when several connections
// read at once on threads of their own. An exception thrown by
// TablesListed ends the run before any table is written (RunBackup rethrows it); one thrown
// later ends the run as a failure outside the tables.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void RunFolderCreated(const std::string& /*folder*/) {}
  virtual void TablesListed(const std::vector<std::u16string>& /*tables*/) {}
  // The chosen folder has less room than the previous run of the database took (the run goes on).
  virtual void SpaceShort(uint64_t /*available*/, uint64_t /*previousRun*/) {}
  // Before the first table, inside the run's guarded part.
  virtual void RunStarting(size_t /*tableCount*/) {}
  virtual void TableStarted(size_t /*index*/, size_t /*count*/, const std::u16string& /*table*/) {}
  // The dump component's progress event (after its own handler, if it has one).
  virtual void Progress(const std::u16string& /*objectName*/, int32_t /*objectNum*/, int32_t /*objectCount*/,
                        int32_t /*percent*/) {}
  virtual void TableFinished(size_t /*index*/, const TableOutcome& /*outcome*/) {}
  virtual void RunFinished(const RunResult& /*result*/) {}
  // Asked before each table and at every progress event: true stops the current table at once
  // (its partial script kept as .sql.incompleto) and starts no further table.
  virtual bool StopRequested() { return false; }
};

}  // namespace run
