/*
 * Writes and reads copia.json, the plain-text record of an encrypted copy. SerializeCopyRecord
 * lays the CopyRecord out as indented JSON. ParseCopyRecord accepts only format version 1 with
 * every field present. ReadCopyRecord loads the file from a run folder and hands it to the parser,
 * so all of its errors name the path.
 */
#include "runfiles/CopyRecord.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"

namespace runfiles {
namespace {

using json = nlohmann::ordered_json;
constexpr int kCopyRecordVersion = 1;

// The status texts are the manifest's own, taken from ToText, so a copy record and its manifest
// spell the run's status alike. Any other text throws.
RunStatus StatusOf(const std::string& text) {
  for (const RunStatus s : {RunStatus::Complete, RunStatus::Incomplete, RunStatus::InProgress})
    if (text == ToText(s)) return s;
  throw std::runtime_error("unknown status \"" + text + "\"");
}

}  // namespace

std::string SerializeCopyRecord(const CopyRecord& r) {
  json files = json::array();
  for (const CopyRecordFile& f : r.files) files.push_back({{"name", f.name}, {"bytes", f.bytes}, {"sha256", f.sha256}});
  const json j = {{"formatVersion", kCopyRecordVersion},
                  {"database", r.database},
                  {"server", {{"host", r.serverHost}, {"port", r.serverPort}}},
                  {"status", ToText(r.status)},
                  {"startedAt", r.startedAt},
                  {"endedAt", r.endedAt},
                  {"keyId", r.keyId},
                  {"files", files}};
  // Indented by two with a closing newline; invalid UTF-8 is replaced rather than thrown on.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

CopyRecord ParseCopyRecord(std::string_view text, const std::string& sourceName) {
  try {
    const json j = json::parse(text.begin(), text.end());
    // The version is checked before any other key, so a record of another format fails on its
    // version, not on a missing field.
    if (j.at("formatVersion").get<int>() != kCopyRecordVersion)
      throw std::runtime_error("format version " + std::to_string(j.at("formatVersion").get<int>()) +
                               " is not one this program reads");
    CopyRecord r;
    r.database = j.at("database").get<std::string>();
    r.serverHost = j.at("server").at("host").get<std::string>();
    r.serverPort = j.at("server").at("port").get<unsigned>();
    r.status = StatusOf(j.at("status").get<std::string>());
    r.startedAt = j.at("startedAt").get<std::string>();
    r.endedAt = j.at("endedAt").get<std::string>();
    r.keyId = j.at("keyId").get<std::string>();
    for (const json& f : j.at("files"))
      r.files.push_back(
          {f.at("name").get<std::string>(), f.at("bytes").get<uint64_t>(), f.at("sha256").get<std::string>()});
    return r;
  } catch (const std::exception& e) {
    throw std::runtime_error(sourceName + ": not a valid copy record: " + e.what());
  }
}

CopyRecord ReadCopyRecord(const std::string& folder) {
  std::string path = folder;
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  path += kCopyRecordFileName;
  // Binary mode keeps the bytes as stored. A read error after opening is caught by bad().
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
  return ParseCopyRecord(text, path);
}

}  // namespace runfiles
