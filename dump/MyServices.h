#pragma once
// TCustomMyDumpProcessor: the MySQL processor. It chooses the output encoding, writes the
// server-variable lines, builds the object list and writes each table's data statements.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/CharsetCodec.h"
#include "access/MySQLConnection.h"
#include "dump/ColumnPlan.h"
#include "dump/DADump.h"
#include "dump/RowBuffer.h"
#include "dump/ScriptLines.h"
#include "dump/values.h"

namespace dump {

class TCustomMyDumpProcessor : public TDADumpProcessor {
 public:
  explicit TCustomMyDumpProcessor(TDADump* owner) : TDADumpProcessor(owner) {}

  void WriteTextLine(std::u16string_view text) override;
  void WriteByteLine(std::string_view bytes);
  // Where a row's line may go out in pieces while it is built, or null.
  TStream* SpillStream() const;
  void ProcessBackup(std::u16string_view query) override;
  void ValidateQuery(std::u16string_view query) override;
  void WriteSettingsPrologue() override;
  void WriteSettingsEpilogue() override;
  void DumpObjects(std::u16string_view query) override;
  bool SetProp(int32_t prop, const TPropValue& value) override;
  bool GetProp(int32_t prop, TPropValue& value) override;

 protected:
  struct TObjectEntry {
    TObjectName object;   // bare parts
    std::u16string name;  // as the statements write it
    bool isView = false;
  };

  // By the caller's word where it knows (TDADump::SetKnownViews), else by the status query.
  bool ObjectIsView(const TObjectEntry& entry, const std::vector<TObjectEntry>& list);
  void DumpTablesAndViews(std::u16string_view query);
  void DumpObject(std::u16string_view query, const TObjectEntry& entry, int32_t objectNum, int32_t objectCount);
  // The three parts of a table's script (see ScriptPiece.h). The head reads the count and the
  // column plan into the frame; the rows piece returns the rows it read; the tail checks them
  // against the count.
  TTableFrame WriteTableHead(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount);
  int64_t ReadTableRows(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount, const TTableFrame& frame,
                        std::u16string_view rowFilter);
  void WriteTableTail(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount, const TTableFrame& frame,
                      int64_t rowsRead);
  // The frame a rows or tail piece was given: its head's, plan included.
  const TTableFrame& PieceFrame() const;

  bool FUseUnicode = false;
  std::string FCharset;
  db::TMySQLConnection* FIConnection = nullptr;

  // The connection's character set, in which the statements and the script's text are written.
  std::optional<db::TCharsetCodec> FCodec;
  std::unique_ptr<db::TMyQuery> FQueryView;
  std::optional<TScriptLines> FLines;  // the stream's, while a backup writes into one

 private:
  // The component's settings: the property protocol and the statements read them there.
  const TDumpSettings& Settings() const { return FOwner->Settings(); }
  bool Backs(TMyDumpObject kind) const { return Settings().Objects.Contains(kind); }
  bool Truncates() const { return FOwner->Options().AddDrop() && !Backs(TMyDumpObject::doTables); }
  bool Locks() const { return Settings().AddLock && !Settings().UseDelayedIns; }
  // SQL text as the connection takes it (an error when a name has no code in its character
  // set), and server text (names) back.
  std::string ToServer(std::u16string_view text) const;
  std::u16string FromServer(std::string_view bytes) const;
  std::u16string StatementKeyword() const;
  // What the table's columns need, from the catalogue.
  TTablePlan ReadTablePlan(const TObjectEntry& entry);
  // Writes the rows of the open data query.
  void WriteRows(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount, const TTablePlan& plan);
  // The COUNT(*) taken before the rows and the rows read differ: a transactional table's read
  // is inside the snapshot, so this is a failure (throws); for another table the rows may really
  // have changed in between, so it is a warning.
  void RowCountDiffers(const TObjectEntry& entry, int64_t counted, int64_t read);
  void WriteRowsOneByOne(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount,
                         const std::u16string& head, const std::vector<db::TField*>& fields, TValueRenderer& renderer);
  void WriteRowsExtended(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount,
                         const std::u16string& head, const std::vector<db::TField*>& fields, TValueRenderer& renderer);
};

}  // namespace dump
