/*
 * Builds the manifest of a finished run from its result and the connection the dump read with.
 * Server facts come from the connection, times and binlog point from the result, and the table
 * list from two passes: one entry per table tried, then one per listed object the run never
 * reached, so every listed object is named.
 */
#include "run/RunManifest.h"

#include "platform/TextEncoding.h"
#include "platform/Version.h"
#include "runfiles/ScriptFileName.h"

namespace run {

runfiles::Manifest DescribeRun(const RunResult& result, db::TMyConnection& connection, const std::string& database) {
  runfiles::Manifest m;
  m.programVersion = platform::kProgramVersion;
  // An empty host is recorded as "localhost" and port 0 as 3306, so "" and 0 give localhost:3306.
  m.serverHost = connection.Server.empty() ? "localhost" : connection.Server;
  m.serverPort = connection.Port ? connection.Port : 3306;
  m.database = database;
  m.connectionMode =
      connection.UsesDirectProtocol() ? runfiles::ConnectionMode::Direct : runfiles::ConnectionMode::Library;
  // The server's version, character set and encryption need a live session; without one those
  // fields keep the manifest's defaults.
  if (connection.Connected()) {
    m.serverVersion = connection.ServerVersion();
    m.charset = connection.GetIConnection().session().CharacterSetName();
    const db::TlsInfo tls = connection.Encryption();
    m.encryption = tls.Encrypted() ? tls.version + " " + tls.cipher : "none";
  }
  m.startedAt = runfiles::IsoLocalTime(result.startedAt);
  m.endedAt = runfiles::IsoLocalTime(result.endedAt);
  // A run that took no snapshot has Unknown and no reason, so its manifest gets no binlog section.
  if (result.binlog.logging != runfiles::BinlogLogging::Unknown || !result.binlog.reason.empty())
    m.binlogJson = runfiles::BinlogPointJson(result.binlog);
  if (!result.structure.files.empty() || !result.structure.problems.empty())
    m.structureJson = runfiles::SerializeStructure(result.structure);
  m.status = result.Complete() ? runfiles::RunStatus::Complete : runfiles::RunStatus::Incomplete;
  for (const TableOutcome& t : result.tables) {
    runfiles::ManifestTable entry;
    entry.name = platform::Utf16ToUtf8(t.table);
    entry.file = runfiles::StoredScriptName(entry.name, result.compressed);
    entry.kind = t.isView ? runfiles::ObjectKind::View : runfiles::ObjectKind::Table;
    // Negative row counts are written as 0.
    entry.rows = t.rows > 0 ? static_cast<uint64_t>(t.rows) : 0;
    entry.bytes = t.bytes;
    // A table without a digest gets 64 '0' digits, the width of a hexadecimal SHA-256.
    entry.sha256 = t.sha256.empty() ? std::string(64, '0') : t.sha256;
    if (!t.rowDigest.empty()) entry.rowDigest = t.rowDigest;
    if (!t.ok) entry.error = t.failure.message.empty() ? std::string("failed") : t.failure.message;
    m.tables.push_back(std::move(entry));
  }
  // Tables the run never reached (stopped, or the connection broke) are named too, as missing.
  for (size_t i = result.tables.size(); i < result.listed.size(); ++i) {
    // Tables are tried in listed order, so with 10 listed and 7 tried this adds listed[7] to
    // listed[9], without rows or bytes.
    runfiles::ManifestTable entry;
    entry.name = platform::Utf16ToUtf8(result.listed[i]);
    entry.file = runfiles::StoredScriptName(entry.name, result.compressed);
    entry.sha256 = std::string(64, '0');
    entry.error = "not written: the run ended before this table";
    m.tables.push_back(std::move(entry));
  }
  return m;
}

}  // namespace run
