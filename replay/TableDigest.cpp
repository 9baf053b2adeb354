#include "replay/TableDigest.h"

#include "dump/DumpSettings.h"
#include "dump/MyDump.h"
#include "platform/TextEncoding.h"

namespace restore {
namespace {

// The script's bytes are not wanted here, only what the dump read.
class TNullStream final : public dump::TStream {
 public:
  void WriteBuffer(const void*, size_t) override {}
};

}  // namespace

TableContent ReadTableContent(db::TMyConnection& connection, const std::string& table) {
  // The dump itself reads the rows, with the backup's settings: the same select list, the same
  // session for TIMESTAMP columns, the same columns for FLOAT and for legacy character sets.
  dump::TMyDump reader;
  reader.SetSettings(dump::BackupDumpSettings());
  reader.SetConnection(&connection);
  reader.SetTableNamesList({platform::Utf8ToUtf16(table)});
  TNullStream nothing;
  reader.BackupToStream(nothing);
  reader.SetConnection(nullptr);
  return {reader.Digest().Rows(), reader.Digest().Value()};
}

}  // namespace restore
