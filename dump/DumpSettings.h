#pragma once
// The dump component's settings, stored once. Each option is one line of a list below: its
// name, type and default; the MySQL ones also their property identifier. The options objects
// (getters and setters), the property protocol and the copying of options are generated from
// these lists, so adding an option is one line here and its use in the processor.
#include <cstdint>

#include "dump/DumpTypes.h"

namespace dump {

// Options any server shares: name, type, default.
#define TARVIX_DA_DUMP_OPTIONS(X) \
  X(GenerateHeader, bool, true)   \
  X(AddDrop, bool, true)          \
  X(QuoteNames, bool, false)      \
  X(CompleteInsert, bool, false)

// MySQL options: name, type, default, property identifier.
#define TARVIX_MY_DUMP_OPTIONS(X)                                     \
  X(AddLock, bool, true, prAddLock)                                   \
  X(DisableKeys, bool, false, prDisableKeys)                          \
  X(HexBlob, bool, false, prHexBlob)                                  \
  X(UseExtSyntax, bool, true, prUseExtSyntax)                         \
  X(UseDelayedIns, bool, false, prUseDelayedIns)                      \
  X(CommitBatchSize, int32_t, 0, prCommitBatchSize)                   \
  X(InsertType, TMyInsertType, TMyInsertType::itInsert, prInsertType) \
  X(FieldsAsString, bool, false, prFieldsAsString)

// Object kinds that the property protocol carries as flags: kind, identifier.
#define TARVIX_DUMP_OBJECT_FLAGS(X)              \
  X(TMyDumpObject::doTables, prBackupTables)     \
  X(TMyDumpObject::doViews, prBackupViews)       \
  X(TMyDumpObject::doData, prBackupData)         \
  X(TMyDumpObject::doTriggers, prBackupTriggers) \
  X(TMyDumpObject::doStoredProcs, prBackupStoredProcs)

struct TDumpSettings {
#define TARVIX_DA_FIELD(name, type, def) type name = def;
#define TARVIX_MY_FIELD(name, type, def, prop) type name = def;
  TARVIX_DA_DUMP_OPTIONS(TARVIX_DA_FIELD)
  TARVIX_MY_DUMP_OPTIONS(TARVIX_MY_FIELD)
#undef TARVIX_DA_FIELD
#undef TARVIX_MY_FIELD
  TMyDumpObjects Objects{TMyDumpObject::doTables, TMyDumpObject::doData, TMyDumpObject::doViews};

  bool operator==(const TDumpSettings&) const = default;
};

// The settings of the backup's dump component: table data only, no header, no TRUNCATE, no
// locks, one INSERT per row with the column list; every other option at its default.
inline TDumpSettings BackupDumpSettings() {
  TDumpSettings s;
  s.Objects = {TMyDumpObject::doData};
  s.GenerateHeader = false;
  s.AddDrop = false;
  s.CompleteInsert = true;
  s.AddLock = false;
  s.UseExtSyntax = false;
  return s;
}

}  // namespace dump
