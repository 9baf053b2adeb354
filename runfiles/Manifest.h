#pragma once

// manifesto.json: what a run wrote into its folder, so that a restore can check the folder
// before it replays anything and a verification can compare what comes back.
//
// The file is JSON (UTF-8), one object:
//   formatVersion   2 (1: before the run wrote its manifest at its start; still read)
//   programVersion  text
//   server          {"host", "port", "version"} (no port in version 1)
//   database        the database that was backed up
//   connectionMode  "direct" (our own protocol) | "library" (the client library)
//   charset         character set of the dump's connection, the one the values are in
//   encryption      how the dump's connection was protected: "none", or the TLS version and
//                   cipher ("TLSv1.3 TLS_AES_256_GCM_SHA384"); absent in older manifests
//   startedAt, endedAt   ISO 8601 local time with its offset, "2024-05-01T08:30:00-03:00"
//   status          "em andamento": written when the run starts, so a killed run leaves one;
//                   "completo": every table's script is whole;
//                   "incompleto": at least one table failed or the run did not end
//   tables          one object per table or view, in the run's order:
//     name, file (the script's file name in the folder), kind "table" | "view",
//     rows, bytes (of the file), sha256 (64 hex digits), rowDigest (16 hex digits),
//     error (absent when the table's script is whole; the failure's text otherwise),
//     verification (absent until one ran): {"at", "ok", "rows", "rowDigest", "detail"}
//   structure, binlog, copies   reserved for the database's structure files, the run's point in
//                   the server's binary log and the copies taken off the machine: any JSON value,
//                   absent until written; kept as they stand when the manifest is rewritten;
//                   structure: runfiles/StructureManifest.h; binlog: runfiles/BinlogPoint.h

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runfiles {

inline constexpr const char* kManifestFileName = "manifesto.json";
inline constexpr int kManifestFormatVersion = 2;
inline constexpr int kOldestManifestFormatVersion = 1;

enum class RunStatus { Complete, Incomplete, InProgress };
enum class ObjectKind { Table, View };
enum class ConnectionMode { Direct, Library };

struct TableVerification {
  std::string at;  // ISO 8601 local time
  bool ok = false;
  uint64_t rows = 0;      // rows read back
  std::string rowDigest;  // of the rows read back
  std::string detail;     // "ok" or the difference, for a person
};

struct ManifestTable {
  std::string name;  // UTF-8
  std::string file;  // file name inside the run folder
  ObjectKind kind = ObjectKind::Table;
  uint64_t rows = 0;
  uint64_t bytes = 0;
  std::string sha256;
  std::string rowDigest = "0000000000000000";
  std::optional<std::string> error;  // none: the script is whole
  std::optional<TableVerification> verification;

  bool Ok() const { return !error.has_value(); }
};

struct Manifest {
  int formatVersion = kManifestFormatVersion;
  std::string programVersion;
  std::string serverHost;
  unsigned serverPort = 0;  // 0: not recorded (format version 1)
  std::string serverVersion;
  std::string database;
  ConnectionMode connectionMode = ConnectionMode::Library;
  std::string charset = "utf8mb4";
  std::string encryption;  // empty: not recorded
  std::string startedAt;
  std::string endedAt;
  RunStatus status = RunStatus::Incomplete;
  std::vector<ManifestTable> tables;
  // The reserved keys, each as its JSON text; empty when absent.
  std::string structureJson;
  std::string binlogJson;
  std::string copiesJson;

  // The entry of that name, or nullptr.
  const ManifestTable* Find(std::string_view tableName) const;
  ManifestTable* Find(std::string_view tableName);
};

// The manifest as JSON text (indented, ends with a line feed). Texts that are not valid UTF-8
// (an error message in another code page) have their bad bytes replaced by U+FFFD.
std::string SerializeManifest(const Manifest& manifest);

// Reads the JSON text strictly: a syntax error, a missing or unknown key, a value of the wrong
// type or outside its set, or a newer format version throws std::runtime_error whose message
// starts with sourceName (the file's path).
Manifest ParseManifest(std::string_view json, const std::string& sourceName);

// folder (with or without a trailing delimiter) + the manifest's file name.
std::string ManifestPath(const std::string& folder);

// Writes the manifest into the folder under a temporary name and renames it, so a reader never
// finds a torn manifest. Throws std::runtime_error naming the file and the reason.
void WriteManifest(const std::string& folder, const Manifest& manifest);

// Reads the folder's manifest. A missing file throws std::runtime_error("<path>: no manifest ...").
Manifest ReadManifest(const std::string& folder);

// ISO 8601 local time with the offset from UTC: "2024-05-01T08:30:00-03:00".
std::string IsoLocalTime(std::time_t when);

// Local time as people read it in the run log and in a restore's points: "2024-05-01 08:30:00".
std::string LocalDateTime(std::time_t when);

// The instant IsoLocalTime wrote, or nothing for a text of another form.
std::optional<std::time_t> ParseIsoTime(std::string_view text);

const char* ToText(RunStatus status);
const char* ToText(ObjectKind kind);
const char* ToText(ConnectionMode mode);

}  // namespace runfiles
