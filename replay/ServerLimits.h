#pragma once
// What the server decides about a script's statements before any is sent: the largest
// statement it takes, whether its sessions start with backslash escapes, and its version (which
// executable comments it runs).
#include <cstddef>
#include <string>

#include "access/MyConnection.h"
#include "replay/ConnectionSettings.h"
#include "replay/StatementKind.h"

namespace restore {

struct ServerLimits {
  size_t maxStatement = 0;  // max_allowed_packet
  bool backslashEscapes = true;
  ServerVersion version;
};

ServerLimits AskServerLimits(db::TMyConnection& connection);

// The session's SQL mode takes backslash escapes.
bool BackslashEscapes(db::TMyConnection& connection);

// The rules a table's script is judged by: the name as the script spells it (the UTF-8 name
// encoded in the script's character set unless given as the script spells it).
TableScriptRules RulesFor(const std::string& table, const std::string& nameInScript, const std::string& charset,
                          const ServerVersion& version);

}  // namespace restore
