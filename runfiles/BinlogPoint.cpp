/*
 * Converts a BinlogPoint to and from the compact JSON of the manifest's "binlog" key. One name
 * table serves both directions, so the logging names written and those accepted cannot drift
 * apart.
 */
#include "runfiles/BinlogPoint.h"

#include <nlohmann/json.hpp>

namespace runfiles {

using json = nlohmann::ordered_json;

namespace {

constexpr std::pair<BinlogLogging, const char*> kLoggingNames[] = {
    {BinlogLogging::On, "on"}, {BinlogLogging::Off, "off"}, {BinlogLogging::Unknown, "unknown"}};

}  // namespace

std::string BinlogPointJson(const BinlogPoint& point) {
  json j;
  for (const auto& [value, name] : kLoggingNames)
    if (value == point.logging) j["logging"] = name;
  // Off writes only the logging name. File, position, gtid and inexactFor appear only for On, and
  // reason only for Unknown.
  if (point.logging == BinlogLogging::On) {
    j["file"] = point.file;
    j["position"] = point.position;
    j["gtid"] = point.gtid;
    j["inexactFor"] = point.inexactFor;
  } else if (point.logging == BinlogLogging::Unknown) {
    j["reason"] = point.reason;
  }
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<BinlogPoint> ParseBinlogPoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    const json j = json::parse(text.begin(), text.end());
    BinlogPoint p;
    const std::string logging = j.at("logging").get<std::string>();
    bool known = false;
    for (const auto& [value, name] : kLoggingNames)
      if (logging == name) {
        p.logging = value;
        known = true;
      }
    // An unrecognised logging name gives nothing, as do a missing file or position for On and an
    // empty file. The caller never gets a partial point.
    if (!known) return std::nullopt;
    if (p.logging == BinlogLogging::On) {
      p.file = j.at("file").get<std::string>();
      p.position = j.at("position").get<uint64_t>();
      p.gtid = j.value("gtid", std::string());
      p.inexactFor = j.value("inexactFor", std::vector<std::string>());
      if (p.file.empty()) return std::nullopt;
    } else if (p.logging == BinlogLogging::Unknown) {
      p.reason = j.value("reason", std::string());
    }
    return p;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace runfiles
