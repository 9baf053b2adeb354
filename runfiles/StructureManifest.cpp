/*
 * Reads and writes the structure section of the manifest. ParseStructure parses the JSON text and
 * passes it to Read, which reads each key strictly through StrictObject; SerializeStructure writes
 * the same keys back on one line. Files are read before objects, because each object's file must
 * be one of the listed files. Errors from the JSON library and from the checks both leave as
 * std::runtime_error prefixed with the source name.
 */
#include "runfiles/StructureManifest.h"

#include <set>

#include "runfiles/StrictJson.h"

namespace runfiles {
namespace {

constexpr std::pair<StructureKind, const char*> kKindNames[] = {
    {StructureKind::Table, "table"},       {StructureKind::View, "view"},       {StructureKind::Procedure, "procedure"},
    {StructureKind::Function, "function"}, {StructureKind::Trigger, "trigger"}, {StructureKind::Event, "event"}};
// Used only to check an event's status text; the numbers go unused, since FromText's result is
// dropped.
constexpr std::pair<int, const char*> kEventStatuses[] = {{0, "ENABLED"}, {1, "DISABLED"}, {2, "SLAVESIDE_DISABLED"}};

// A name inside the structure folder, one level down: no way out of it, nothing hidden.
bool InsideStructureFolder(const std::string& file, const std::string& folder) {
  // With folder "f", "f/a.sql" passes, while "f/sub/a.sql", "f/..", "f/" and "g/a.sql" all fail.
  const std::string prefix = folder + "/";
  if (file.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = file.substr(prefix.size());
  return !rest.empty() && rest.find_first_of("/\\:") == std::string::npos && rest != "." && rest != "..";
}

StructureManifest Read(const json& value) {
  StrictObject o(value, "manifest.structure");
  StructureManifest s;
  s.folder = o.String("folder");
  if (s.folder != kStructureFolderName)
    throw std::runtime_error(o.Where("folder") + " is \"" + s.folder + "\", not \"" + kStructureFolderName + "\"");
  s.characterSet = o.String("characterSet");
  s.collation = o.String("collation");
  // Collects the listed names, both to refuse duplicates and to check each object's file further
  // down.
  std::set<std::string> files;
  const json& fileList = o.Get("files");
  if (!fileList.is_array()) throw std::runtime_error(o.Where("files") + " is not a list");
  for (size_t i = 0; i < fileList.size(); ++i) {
    StrictObject f(fileList[i], o.Where("files") + "[" + std::to_string(i) + "]");
    // The braced list is evaluated in order, so a missing key is reported for file first, then
    // bytes, then sha256.
    StructureFile entry{f.String("file"), f.Unsigned("bytes"), f.Hex("sha256", 64)};
    if (!InsideStructureFolder(entry.file, s.folder))
      throw std::runtime_error(f.Where("file") + " is not a file of the structure folder: \"" + entry.file + "\"");
    if (!files.insert(entry.file).second)
      throw std::runtime_error(f.Where("file") + " \"" + entry.file + "\" is listed twice");
    f.Finish();
    s.files.push_back(std::move(entry));
  }
  const json& objects = o.Get("objects");
  if (!objects.is_array()) throw std::runtime_error(o.Where("objects") + " is not a list");
  for (size_t i = 0; i < objects.size(); ++i) {
    StrictObject b(objects[i], o.Where("objects") + "[" + std::to_string(i) + "]");
    StructureObject entry;
    entry.kind = FromText(b.String("kind"), kKindNames, b.Where("kind"));
    entry.name = b.String("name");
    entry.file = b.String("file");
    if (!files.count(entry.file))
      throw std::runtime_error(b.Where("file") + " \"" + entry.file + "\" is not among the structure's files");
    // Only an event reads "status"; on any other kind that key is never asked for, so Finish
    // throws for it.
    if (entry.kind == StructureKind::Event) {
      entry.status = b.String("status");
      FromText(entry.status, kEventStatuses, b.Where("status"));
    }
    b.Finish();
    s.objects.push_back(std::move(entry));
  }
  // Optional: when absent it reads as an empty list, which matches the serializer, since that
  // omits an empty list.
  if (o.Has("problems")) {
    const json& problems = o.Get("problems");
    if (!problems.is_array()) throw std::runtime_error(o.Where("problems") + " is not a list");
    for (const json& p : problems) {
      if (!p.is_string()) throw std::runtime_error(o.Where("problems") + " holds something that is not a text");
      s.problems.push_back(p.get<std::string>());
    }
  }
  o.Finish();
  return s;
}

}  // namespace

// Linear search; the first object with that kind and name wins, because Read does not refuse
// duplicate objects.
const StructureObject* StructureManifest::Find(StructureKind kind, std::string_view name) const {
  for (const StructureObject& o : objects)
    if (o.kind == kind && o.name == name) return &o;
  return nullptr;
}

const char* ToText(StructureKind kind) {
  for (const auto& [value, name] : kKindNames)
    if (value == kind) return name;
  throw std::logic_error("unknown structure kind");
}

std::string SerializeStructure(const StructureManifest& s) {
  json files = json::array();
  for (const StructureFile& f : s.files) files.push_back({{"file", f.file}, {"bytes", f.bytes}, {"sha256", f.sha256}});
  json objects = json::array();
  for (const StructureObject& o : s.objects) {
    json entry{{"kind", ToText(o.kind)}, {"name", o.name}, {"file", o.file}};
    if (o.kind == StructureKind::Event) entry["status"] = o.status;
    objects.push_back(std::move(entry));
  }
  json j{{"folder", s.folder},
         {"characterSet", s.characterSet},
         {"collation", s.collation},
         {"files", files},
         {"objects", objects}};
  if (!s.problems.empty()) j["problems"] = s.problems;
  // -1 writes a single line with no indentation; the replace handler writes U+FFFD for invalid
  // UTF-8 instead of throwing.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

StructureManifest ParseStructure(std::string_view text, const std::string& sourceName) {
  try {
    // json::exception derives from std::exception, not from runtime_error, so it needs its own
    // clause to get the source name.
    return Read(json::parse(text.begin(), text.end()));
  } catch (const json::exception& e) {
    throw std::runtime_error(sourceName + ": not a valid manifest: " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(sourceName + ": not a valid manifest: " + e.what());
  }
}

}  // namespace runfiles
