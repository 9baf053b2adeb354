#pragma once
// The manifest's "structure" value: the files of the run folder's structure subfolder and the
// objects they create, so that a restore can check the files like the scripts and create only
// what the run listed.
//
//   structure {
//     folder        "estrutura": the subfolder of the run folder that holds the files
//     characterSet, collation   the database's defaults
//     files         [{"file": "estrutura/tabelas.sql", "bytes", "sha256"}], in the order to run them
//     objects       [{"kind": "table" | "view" | "procedure" | "function" | "trigger" | "event",
//                     "name", "file", "status" (events only: "ENABLED" | "DISABLED" |
//                     "SLAVESIDE_DISABLED")}]
//     problems      ["what could not be read, and why"]: absent objects the account could not see
//   }
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runfiles {

inline constexpr const char* kStructureFolderName = "estrutura";

enum class StructureKind { Table, View, Procedure, Function, Trigger, Event };

struct StructureFile {
  std::string file;  // relative to the run folder, with '/'
  uint64_t bytes = 0;
  std::string sha256;
};

struct StructureObject {
  StructureKind kind = StructureKind::Table;
  std::string name;    // UTF-8
  std::string file;    // one of the files
  std::string status;  // of an event; empty otherwise
};

struct StructureManifest {
  std::string folder = kStructureFolderName;
  std::string characterSet;
  std::string collation;
  std::vector<StructureFile> files;
  std::vector<StructureObject> objects;
  std::vector<std::string> problems;

  // The object of that kind and name, or nullptr.
  const StructureObject* Find(StructureKind kind, std::string_view name) const;
};

const char* ToText(StructureKind kind);

// The JSON text that goes into Manifest::structureJson.
std::string SerializeStructure(const StructureManifest& structure);

// Reads Manifest::structureJson strictly (see Manifest.h): throws std::runtime_error naming
// sourceName and the key that is wrong. A file outside the structure folder, an object whose
// file is not listed, or an event without its status is refused.
StructureManifest ParseStructure(std::string_view json, const std::string& sourceName);

}  // namespace runfiles
