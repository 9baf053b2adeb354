#include "tests/restore/RunManifest.h"

#include <ctime>
#include <filesystem>

#include "access/MyQuery.h"
#include "dump/RowDigest.h"
#include "runfiles/ScriptFileName.h"
#include "runfiles/Sha256.h"
#include "tools/restore/RunCheck.h"
#include "tools/restore/TableDigest.h"

namespace testing_support {

runfiles::Manifest DescribeDumpedRun(const std::string& folder, const restore::ConnectionSettings& settings,
                                     const std::string& database) {
  auto c = restore::OpenConnection(settings, database);
  runfiles::Manifest m;
  m.programVersion = "stand-in";
  m.serverHost = settings.host;
  m.serverVersion = c->ServerVersion();
  m.database = database;
  m.connectionMode = settings.direct ? runfiles::ConnectionMode::Direct : runfiles::ConnectionMode::Library;
  m.charset = settings.charset;
  m.startedAt = m.endedAt = runfiles::IsoLocalTime(std::time(nullptr));
  m.status = runfiles::RunStatus::Complete;
  db::TMyQuery list(c.get());
  list.SetSQL("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
  list.Open();
  for (; !list.Eof(); list.Next()) {
    runfiles::ManifestTable t;
    t.name = list.Fields(0).AsString();
    t.kind = list.Fields(1).AsString() == "VIEW" ? runfiles::ObjectKind::View : runfiles::ObjectKind::Table;
    t.file = runfiles::ScriptFileName(t.name).fileName;
    const std::string path = restore::InFolder(folder, t.file);
    if (!std::filesystem::exists(path)) {
      t.error = std::filesystem::exists(path + ".incompleto") ? "the table failed" : "no script";
      t.sha256 = std::string(64, '0');
      m.status = runfiles::RunStatus::Incomplete;
    } else {
      t.bytes = std::filesystem::file_size(path);
      t.sha256 = runfiles::Sha256OfFile(path);
    }
    if (t.kind == runfiles::ObjectKind::Table && !t.error) {
      auto reader = restore::OpenConnection(settings, database);
      const restore::TableContent content = restore::ReadTableContent(*reader, t.name);
      t.rows = content.rows;
      t.rowDigest = dump::RowDigest::ToHex(content.digest);
    }
    m.tables.push_back(std::move(t));
  }
  return m;
}

void WriteStandInManifest(const std::string& folder, const restore::ConnectionSettings& settings,
                          const std::string& database) {
  runfiles::WriteManifest(folder, DescribeDumpedRun(folder, settings, database));
}

}  // namespace testing_support
