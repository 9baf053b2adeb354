#pragma once
// copia.json, written last into the run folder of an encrypted copy: what a PC that holds only
// the public key may know of the copy, in plain text, so that retention at the destination can
// count it as a run of its database and server, and the stored files can be checked without
// the private key. The rows, table names and the manifest itself stay encrypted.
//
// One JSON object: formatVersion (1), database, server {"host", "port"}, status (the run's),
// startedAt, endedAt (the run's, as in its manifest), keyId (the public key's id), and files: one
// {"name", "bytes", "sha256"} per stored file (of the bytes as stored, encrypted).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runfiles/Manifest.h"

namespace runfiles {

inline constexpr const char* kCopyRecordFileName = "copia.json";

struct CopyRecordFile {
  std::string name;
  uint64_t bytes = 0;
  std::string sha256;
};

struct CopyRecord {
  std::string database;
  std::string serverHost;
  unsigned serverPort = 0;
  RunStatus status = RunStatus::Complete;
  std::string startedAt;
  std::string endedAt;
  std::string keyId;
  std::vector<CopyRecordFile> files;
};

std::string SerializeCopyRecord(const CopyRecord& record);
// Throws std::runtime_error starting with sourceName for a text that is not such a record.
CopyRecord ParseCopyRecord(std::string_view json, const std::string& sourceName);
// The record in folder; throws std::runtime_error naming the file when it is missing or bad.
CopyRecord ReadCopyRecord(const std::string& folder);

}  // namespace runfiles
