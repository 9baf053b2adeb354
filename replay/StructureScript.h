#pragma once
// The structure files of a run folder, read and judged before anything is created: each file
// must be the one the manifest lists (SHA-256, not a link), and hold only what the dump writes
// there: its head and tail lines that save and set back the session, and per object one SET of
// the session it was created under and one CREATE TABLE, VIEW, PROCEDURE, FUNCTION, TRIGGER or
// EVENT of an object the manifest lists in that file, unqualified or qualified with the
// recorded database. A statement is sent to the server alone (never several in one packet), so
// a CREATE's text cannot carry a second statement: the server parses it as that one CREATE.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "replay/RunCheck.h"
#include "runfiles/Manifest.h"
#include "runfiles/StructureManifest.h"
#include "sealed/Keys.h"

namespace restore {

// The session an object is created in.
struct ObjectSession {
  std::string characterSetClient;
  std::string collationConnection;
  std::string sqlMode;
  std::string timeZone;  // events only
};

struct StructureStatement {
  runfiles::StructureKind kind = runfiles::StructureKind::Table;
  std::string name;  // UTF-8, as the manifest lists it
  std::string file;  // as the manifest lists it ("estrutura/tabelas.sql")
  uint64_t line = 0;
  ObjectSession session;
  // The CREATE without its qualifiers of the recorded database (so it lands in the database
  // restored into), in the session's character set; definerAt/definerLength: its DEFINER clause
  // ("DEFINER=`u`@`h` "), none when length is 0.
  std::string create;
  size_t definerAt = 0, definerLength = 0;
  std::string definer;     // as written, for a person ("`u`@`h`")
  std::string status;      // of an event, as the manifest records it ("ENABLED", …)
  std::string eventState;  // of an event: "ENABLE", "DISABLE" or "DISABLE ON SLAVE" as written
  size_t eventStateAt = 0;

  // The statement with its DEFINER clause made CURRENT_USER (the restoring account).
  std::string WithCurrentUser() const;
  // An event's statement created disabled, whatever its recorded state.
  std::string Disabled(bool currentUser) const;
};

// The folder's structure could not be taken as it stands: nothing was created.
class StructureRefused : public std::runtime_error {
 public:
  explicit StructureRefused(std::vector<FolderProblem> list);
  std::vector<FolderProblem> problems;
};

// The run's structure, in the order of its files and of the objects in them. Throws
// StructureRefused for a file that is missing, a link, changed, or holds anything else; a run
// without structure (made before the structure was recorded) gives none. With key, runFolder is
// an encrypted copy whose files are read through their decryption.
std::vector<StructureStatement> ReadStructure(const std::string& runFolder, const runfiles::Manifest& manifest,
                                              const sealed::PrivateKey* key = nullptr);

// The statements of one structure file as the mariadb client splits them ("DELIMITER x" lines
// change the end of a statement). Exposed for the tests.
struct SplitStatement {
  std::string_view text;  // without its delimiter
  uint64_t line = 0;
  bool delimited = false;  // ended by its delimiter (a cut file's last one is not)
};
std::vector<SplitStatement> SplitStructureFile(std::string_view text);

}  // namespace restore
