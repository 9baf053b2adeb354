#pragma once
// The server-independent frame of the dump writer: its options, its processor base and the dump
// component with the table-name lists, the output stream, the connection and the progress event.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/MyConnection.h"
#include "access/MyQuery.h"
#include "dump/DumpSettings.h"
#include "dump/DumpTypes.h"
#include "dump/MySQLInfo.h"
#include "dump/RowDigest.h"
#include "dump/ScriptPiece.h"
#include "dump/Stream.h"

namespace dump {

class TDADump;

// The lines of a text as a list of lines reads them: split at line breaks (CR LF or LF); a
// final line break does not start another line.
std::vector<std::u16string_view> SplitLines(std::u16string_view text);

// ObjectName by reference: the event is raised for every row, and a copy each time shows.
using TDABackupProgressEvent = std::function<void(TDADump* Sender, const std::u16string& ObjectName, int32_t ObjectNum,
                                                  int32_t ObjectCount, int32_t Percent)>;

// A view over the component's settings: the options that any server shares.
class TDADumpOptions {
 public:
  explicit TDADumpOptions(TDADump* owner) : FOwner(owner) {}
  virtual ~TDADumpOptions() = default;
  // Copies the values of another options object.
  virtual void Assign(const TDADumpOptions& source);

#define TARVIX_DA_ACCESSORS(name, type, def)    \
  type name() const { return Settings().name; } \
  void Set##name(type v) { Settings().name = v; }
  TARVIX_DA_DUMP_OPTIONS(TARVIX_DA_ACCESSORS)
#undef TARVIX_DA_ACCESSORS

 protected:
  TDumpSettings& Settings();
  const TDumpSettings& Settings() const;

  TDADump* FOwner;
};

class TDADumpProcessor {
 public:
  explicit TDADumpProcessor(TDADump* owner) : FOwner(owner) {}
  virtual ~TDADumpProcessor() = default;
  TDADumpProcessor(const TDADumpProcessor&) = delete;
  TDADumpProcessor& operator=(const TDADumpProcessor&) = delete;

  virtual void WriteTextLine(std::u16string_view text);
  virtual void ProcessBackup(std::u16string_view query);
  virtual void ValidateQuery(std::u16string_view query);
  virtual std::unique_ptr<db::TMyQuery> MakeDataQuery();
  virtual void WriteSettingsPrologue() {}
  virtual void WriteSettingsEpilogue() {}
  virtual void DumpObjects(std::u16string_view /*query*/) {}
  virtual std::u16string QuoteIdentifier(std::u16string_view name);
  // Store and return one setting by identifier; an unknown identifier fails an assertion.
  virtual bool SetProp(int32_t prop, const TPropValue& value);
  virtual bool GetProp(int32_t prop, TPropValue& value);

  void EnsureDataQuery();
  // Counts one row written into the script of the backup in progress; its values go into the
  // digest returned, as one row (RowDigest::AddValue..., EndRow).
  RowDigest& RowWritten();
  void ReportProgress(const std::u16string& objectName, int32_t objectNum, int32_t objectCount, int32_t percent);
  // Throws EDAStopped when the component's StopCheck asks to stop.
  void StopWhenAsked() const;
  // Keeps what a Head piece found, for the caller of BackupPieceToStream.
  void SetLastFrame(const TTableFrame& frame);

 protected:
  [[noreturn]] static void UnknownProp(int32_t prop);

  TDADump* FOwner;
  std::unique_ptr<db::TMyQuery> FQuery;
};

class TDADump : public db::TConnectionClient {
 public:
  TDADump();
  virtual ~TDADump();
  TDADump(const TDADump&) = delete;
  TDADump& operator=(const TDADump&) = delete;

  // Creates (or empties) the file and writes the script into it; the file is closed in every case.
  void BackupToFile(const std::string& fileName, std::u16string_view query = u"");
  // Writes the script into a stream that the caller owns.
  void BackupToStream(TStream& stream, std::u16string_view query = u"");
  // Writes the script into SQL, one line per entry.
  void Backup();
  // Writes one piece of the script of the one table named (see ScriptPiece.h) into a stream that
  // the caller owns; the table must be a table, not a view.
  void BackupPieceToStream(TStream& stream, const TScriptPiece& piece);
  // The piece being written: Whole outside BackupPieceToStream.
  const TScriptPiece& Piece() const { return FPiece; }
  // What the last Head piece found.
  const TTableFrame& LastFrame() const { return FFrame; }

  virtual std::u16string TableNames() const;
  virtual void SetTableNames(std::u16string_view names);
  // Names taken as they are, one identifier each (no splitting at separators or dots).
  void SetTableNamesList(std::vector<std::u16string> names);
  // Names already split into database and table parts.
  void SetTableObjects(std::vector<TObjectName> tables) { FTables = std::move(tables); }
  const std::vector<TObjectName>& Tables() const { return FTables; }
  // The views of the connection's database when the caller has read them already (a run's
  // catalogue): the processor then does not ask the server which tables are views. Null: it
  // asks. The set must outlive the backups that use it.
  void SetKnownViews(const std::set<std::u16string>* views) { FKnownViews = views; }
  const std::set<std::u16string>* KnownViews() const { return FKnownViews; }

  // Every setting of the component, stored here once; the options objects are views of it.
  TDumpSettings& Settings() { return FSettings; }
  const TDumpSettings& Settings() const { return FSettings; }
  void SetSettings(const TDumpSettings& settings) { FSettings = settings; }

  TDADumpOptions& Options() { return *FOptions; }
  const TDADumpOptions& Options() const { return *FOptions; }
  void SetOptions(const TDADumpOptions& options) { FOptions->Assign(options); }

  db::TMyConnection* Connection() const { return FConnection; }
  void SetConnection(db::TMyConnection* connection);

  TDADumpProcessor* Processor() const { return FProcessor.get(); }
  TStream* Stream() const { return FStream; }

  std::vector<std::u16string> SQL;
  TDABackupProgressEvent OnBackupProgress;
  // Asked before every row: true ends the backup with EDAStopped, the query closed and the
  // rows written so far in the stream. Unset: the backup runs to its end.
  std::function<bool()> StopCheck;
  // Where a value too large to hold in memory waits while its row is written (a scratch file of
  // its own, gone when done). Empty: beside the file of BackupToFile, else the system's folder for
  // temporary files.
  std::string SpoolFolder;
  // The folder in force for the backup under way.
  const std::string& LargeValueFolder() const { return SpoolFolder.empty() ? FFileFolder : SpoolFolder; }

  // The rows that the last backup wrote, also when it failed part of the way.
  int64_t RowsWritten() const { return FRowsWritten; }
  // The order-independent digest of the rows the last backup wrote, over their values as the
  // server sent them.
  const RowDigest& Digest() const { return FDigest; }
  // What the last backup found odd without failing (e.g. a non-transactional table whose row
  // count changed while it was read).
  std::vector<std::string> Warnings;

  virtual std::u16string HeaderText() = 0;

 protected:
  // The class of processor this component uses: whether one fits, and a new one.
  virtual bool IsDumpProcessorClass(const TDADumpProcessor& processor) const;
  virtual std::unique_ptr<TDADumpProcessor> CreateDumpProcessor();
  virtual void AttachProcessor(std::unique_ptr<TDADumpProcessor> processor);
  virtual std::unique_ptr<TDADumpOptions> MakeOptions();
  virtual void AcquireConnection();
  void ReleaseConnection();
  void EnsureProcessor();
  void RunBackup(std::u16string_view query);
  // Options are made by the derived class's MakeOptions, so construction finishes there.
  void InitOptions() { FOptions = MakeOptions(); }

  void ConnectionDestroyed(db::TMyConnection&) override { FConnection = nullptr; }

  std::unique_ptr<TDADumpProcessor> FProcessor;
  db::TMyConnection* FConnection = nullptr;
  TStream* FStream = nullptr;
  friend class TDADumpProcessor;

  TDumpSettings FSettings;
  std::string FFileFolder;  // of the file of BackupToFile, while it runs
  TScriptPiece FPiece;
  TTableFrame FFrame;
  int64_t FRowsWritten = 0;
  RowDigest FDigest;
  std::unique_ptr<TDADumpOptions> FOptions;
  std::vector<TObjectName> FTables, FTriggers, FStoredProcs;
  const std::set<std::u16string>* FKnownViews = nullptr;
};

}  // namespace dump
