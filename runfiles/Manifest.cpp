/*
 * Reads and writes the run folder's manifest and converts times for it. SerializeManifest builds
 * the JSON from a Manifest, and WriteManifest stores it atomically. ReadManifest loads the file,
 * and ParseManifest hands it to ReadManifestObject, which reads each key through StrictObject and
 * enforces the format rules; any failure is wrapped with the source's name. The three reserved
 * keys are kept as JSON text and embedded again as JSON on writing. ParseIsoTime reads back
 * exactly the 25-character form IsoLocalTime writes.
 */
#include "runfiles/Manifest.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "platform/AppPaths.h"
#include "platform/LocalTime.h"
#include "platform/NativePath.h"
#include "runfiles/AtomicFile.h"
#include "runfiles/RunFolder.h"
#include "runfiles/StrictJson.h"

namespace runfiles {

namespace {

// These are the texts the manifest's status holds, both written and accepted. The pairs serve
// ToText and FromText alike.
constexpr std::pair<RunStatus, const char*> kStatusNames[] = {
    {RunStatus::Complete, "completo"}, {RunStatus::Incomplete, "incompleto"}, {RunStatus::InProgress, "em andamento"}};
// The order matters: the pointer arrays in ReadManifestObject and SerializeManifest list
// structureJson, binlogJson and copiesJson in this same order.
constexpr const char* kReservedKeys[] = {"structure", "binlog", "copies"};
constexpr std::pair<ObjectKind, const char*> kKindNames[] = {{ObjectKind::Table, "table"}, {ObjectKind::View, "view"}};
constexpr std::pair<ConnectionMode, const char*> kModeNames[] = {{ConnectionMode::Direct, "direct"},
                                                                 {ConnectionMode::Library, "library"}};

json ToJson(const TableVerification& v) {
  return json{{"at", v.at}, {"ok", v.ok}, {"rows", v.rows}, {"rowDigest", v.rowDigest}, {"detail", v.detail}};
}

json ToJson(const ManifestTable& t) {
  json j{{"name", t.name},   {"file", t.file},     {"kind", ToText(t.kind)},  {"rows", t.rows},
         {"bytes", t.bytes}, {"sha256", t.sha256}, {"rowDigest", t.rowDigest}};
  if (t.error) j["error"] = *t.error;
  if (t.verification) j["verification"] = ToJson(*t.verification);
  return j;
}

TableVerification ReadVerification(const json& value, const std::string& where) {
  StrictObject o(value, where);
  TableVerification v;
  v.at = o.String("at");
  v.ok = o.Bool("ok");
  v.rows = o.Unsigned("rows");
  v.rowDigest = o.Hex("rowDigest", 16);
  v.detail = o.String("detail");
  o.Finish();
  return v;
}

ManifestTable ReadTable(const json& value, const std::string& where) {
  StrictObject o(value, where);
  ManifestTable t;
  t.name = o.String("name");
  t.file = o.String("file");
  // The file must be a bare name, so a manifest cannot point outside the run folder. For example,
  // "../x.sql" fails on '/', and "", "." and ".." are refused outright.
  if (t.file.empty() || t.file.find_first_of("/\\") != std::string::npos || t.file == "." || t.file == "..")
    throw std::runtime_error(o.Where("file") + " is not a file name inside the run folder: \"" + t.file + "\"");
  t.kind = FromText(o.String("kind"), kKindNames, o.Where("kind"));
  t.rows = o.Unsigned("rows");
  t.bytes = o.Unsigned("bytes");
  t.sha256 = o.Hex("sha256", 64);
  t.rowDigest = o.Hex("rowDigest", 16);
  if (o.Has("error")) t.error = o.String("error");
  if (o.Has("verification")) t.verification = ReadVerification(o.Get("verification"), o.Where("verification"));
  o.Finish();
  return t;
}

Manifest ReadManifestObject(const json& value) {
  StrictObject o(value, "manifest");
  Manifest m;
  const json& version = o.Get("formatVersion");
  // The range check uses uint64_t before get<int>, so a huge version is refused rather than cut
  // down to int. A negative or fractional version fails is_number_unsigned first.
  if (!version.is_number_unsigned()) throw std::runtime_error("manifest.formatVersion is not a whole number");
  if (version.get<uint64_t>() < static_cast<uint64_t>(kOldestManifestFormatVersion) ||
      version.get<uint64_t>() > static_cast<uint64_t>(kManifestFormatVersion))
    throw std::runtime_error("manifest.formatVersion is " + version.dump() + "; this program reads versions " +
                             std::to_string(kOldestManifestFormatVersion) + " to " +
                             std::to_string(kManifestFormatVersion));
  m.formatVersion = version.get<int>();
  m.programVersion = o.String("programVersion");
  StrictObject server(o.Get("server"), "manifest.server");
  m.serverHost = server.String("host");
  // Format 1 has no port, so serverPort keeps its default. From format 2 on, the port must be at
  // most 65535.
  if (m.formatVersion >= 2) {
    const uint64_t port = server.Unsigned("port");
    if (port > 65535) throw std::runtime_error("manifest.server.port is not a port number");
    m.serverPort = static_cast<unsigned>(port);
  }
  m.serverVersion = server.String("version");
  server.Finish();
  m.database = o.String("database");
  m.connectionMode = FromText(o.String("connectionMode"), kModeNames, "manifest.connectionMode");
  m.charset = o.String("charset");
  if (m.charset.empty()) throw std::runtime_error("manifest.charset is empty");
  if (o.Has("encryption")) m.encryption = o.String("encryption");
  m.startedAt = o.String("startedAt");
  m.endedAt = o.String("endedAt");
  m.status = FromText(o.String("status"), kStatusNames, "manifest.status");
  // An in-progress run can only be recorded from format 2 on.
  if (m.status == RunStatus::InProgress && m.formatVersion < 2)
    throw std::runtime_error("manifest.status \"em andamento\" needs format version 2");
  std::string* reserved[] = {&m.structureJson, &m.binlogJson, &m.copiesJson};
  for (size_t i = 0; i < std::size(kReservedKeys); ++i)
    if (m.formatVersion >= 2 && o.Has(kReservedKeys[i])) *reserved[i] = o.Get(kReservedKeys[i]).dump();
  const json& tables = o.Get("tables");
  if (!tables.is_array()) throw std::runtime_error("manifest.tables is not a list");
  std::set<std::string> files;
  for (size_t i = 0; i < tables.size(); ++i) {
    m.tables.push_back(ReadTable(tables[i], "manifest.tables[" + std::to_string(i) + "]"));
    // Two tables naming the same file are refused. With "a.sql" at indexes 0 and 3, the error
    // names manifest.tables[3].
    if (!files.insert(m.tables.back().file).second)
      throw std::runtime_error("manifest.tables[" + std::to_string(i) + "].file \"" + m.tables.back().file +
                               "\" is listed twice");
  }
  o.Finish();
  return m;
}

}  // namespace

// A linear search that returns the first table of that name, or nullptr.
const ManifestTable* Manifest::Find(std::string_view tableName) const {
  for (const ManifestTable& t : tables)
    if (t.name == tableName) return &t;
  return nullptr;
}

ManifestTable* Manifest::Find(std::string_view tableName) {
  // The non-const overload reuses the const search. It is reached only on a non-const Manifest, so
  // writing through the result is allowed.
  return const_cast<ManifestTable*>(static_cast<const Manifest*>(this)->Find(tableName));
}

const char* ToText(RunStatus status) {
  for (const auto& [value, name] : kStatusNames)
    if (value == status) return name;
  // Reached only for a value outside kStatusNames.
  throw std::logic_error("unknown run status");
}

// Any kind other than Table is written as "view".
const char* ToText(ObjectKind kind) { return kind == ObjectKind::Table ? "table" : "view"; }

const char* ToText(ConnectionMode mode) { return mode == ConnectionMode::Direct ? "direct" : "library"; }

std::string SerializeManifest(const Manifest& m) {
  json tables = json::array();
  for (const ManifestTable& t : m.tables) tables.push_back(ToJson(t));
  json j{{"formatVersion", m.formatVersion},
         {"programVersion", m.programVersion},
         {"server", {{"host", m.serverHost}, {"port", m.serverPort}, {"version", m.serverVersion}}},
         {"database", m.database},
         {"connectionMode", ToText(m.connectionMode)},
         {"charset", m.charset},
         {"startedAt", m.startedAt},
         {"endedAt", m.endedAt},
         {"status", ToText(m.status)},
         {"tables", tables}};
  if (!m.encryption.empty()) j["encryption"] = m.encryption;
  const std::string* reserved[] = {&m.structureJson, &m.binlogJson, &m.copiesJson};
  for (size_t i = 0; i < std::size(kReservedKeys); ++i)
    if (!reserved[i]->empty()) j[kReservedKeys[i]] = json::parse(*reserved[i]);
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Manifest ParseManifest(std::string_view text, const std::string& sourceName) {
  try {
    // Exceptions of other types pass through without the source name.
    return ReadManifestObject(json::parse(text.begin(), text.end()));
  } catch (const json::exception& e) {
    throw std::runtime_error(sourceName + ": not a valid manifest: " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(sourceName + ": not a valid manifest: " + e.what());
  }
}

std::string ManifestPath(const std::string& folder) {
  std::string path = folder;
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  return path + kManifestFileName;
}

void WriteManifest(const std::string& folder, const Manifest& manifest) {
  WriteFileAtomically(ManifestPath(folder), SerializeManifest(manifest));
}

Manifest ReadManifest(const std::string& folder) {
  const std::string path = ManifestPath(folder);
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file) {
    std::error_code ignored;
    // A failed open is split in two: a file that does not exist means the folder is not a whole
    // run folder, and any other failure reports errno.
    if (!std::filesystem::exists(platform::NativePath(path), ignored))
      throw std::runtime_error(path + ": no manifest: the folder is not a whole run folder");
    throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
  return ParseManifest(text, path);
}

std::optional<std::time_t> ParseIsoTime(std::string_view text) {
  // yyyy-mm-ddThh:mm:ss+hh:mm
  if (text.size() != 25) return std::nullopt;
  // Reads n digits starting at at; any non-digit gives nothing.
  auto number = [&](size_t at, size_t n) -> std::optional<int> {
    int value = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             se = number(17, 2), oh = number(20, 2), om = number(23, 2);
  if (!y || !mo || !d || !h || !mi || !se || !oh || !om || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':' || *mo < 1 ||
      *mo > 12 || *d < 1 || *d > 31)
    return std::nullopt;
  // Days from 1970-01-01 of a civil date (proleptic Gregorian).
  const int year = *y - (*mo <= 2);
  // The date is counted in a year starting in March, so a leap day falls at the year's end. era
  // counts 400-year cycles of 146097 days, and doy counts days since March 1. For 2024-03-01: year
  // 2024, era 5, yoe 24, doy 0, so days = 730485 + 8760 + 6 - 0 + 0 - 719468 = 19783.
  const int era = year / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (*mo + (*mo > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
  const long days = static_cast<long>(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  // The offset is local time minus UTC, so it is subtracted. For 2024-03-01T01:00:00+01:00 this
  // gives 19783 × 86400 + 3600 - 3600 = 1709251200.
  const long offset = (*oh * 3600L + *om * 60L) * (text[19] == '-' ? -1 : 1);
  return static_cast<std::time_t>(days * 86400L + *h * 3600L + *mi * 60L + *se - offset);
}

// Local time as "yyyy-mm-dd hh:mm:ss", with tm_year and tm_mon shifted to the calendar year and
// month.
std::string LocalDateTime(std::time_t when) {
  const std::tm t = LocalTime(when);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string IsoLocalTime(std::time_t when) {
  const std::tm local = LocalTime(when);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // ISO 8601's extended offset, +hh:mm; computed rather than taken from strftime's %z, which
  // some systems write as a zone name.
  const long offset = platform::UtcOffsetSeconds(when);
  // For an offset of -10800 seconds, minutes is 180 and the zone is "-03:00". The remainder by a
  // day keeps the hours at two digits, so zone's eight bytes suffice and the whole text is the 25
  // characters ParseIsoTime expects.
  const long minutes = (offset < 0 ? -offset : offset) / 60 % (24 * 60);  // within a day
  char zone[8];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return std::string(date) + zone;
}

}  // namespace runfiles
