/*
 * Asks the server in one query for its packet limit, its session SQL mode and its version, and
 * builds the rules a table's script is judged by from the table's name and character set.
 */
#include "replay/ServerLimits.h"

#include <optional>

#include "access/CharsetCodec.h"
#include "access/MyQuery.h"
#include "platform/AsciiText.h"
#include "platform/TextEncoding.h"

namespace restore {
namespace {

// True unless the mode names NO_BACKSLASH_ESCAPES, found without regard to ASCII case.
bool TakesBackslashes(const std::string& sqlMode) {
  return platform::UpperCaseAscii(sqlMode).find("NO_BACKSLASH_ESCAPES") == std::string::npos;
}

}  // namespace

bool BackslashEscapes(db::TMyConnection& c) { return TakesBackslashes(QueryValue(c, "SELECT @@SESSION.sql_mode")); }

ServerLimits AskServerLimits(db::TMyConnection& c) {
  db::TMyQuery q(&c);
  q.SetSQL("SELECT @@max_allowed_packet, @@SESSION.sql_mode, VERSION()");
  q.Open();
  ServerLimits limits;
  // std::stoull throws on a value that is not a number.
  limits.maxStatement = static_cast<size_t>(std::stoull(q.Fields(0).AsString()));
  limits.backslashEscapes = TakesBackslashes(q.Fields(1).AsString());
  limits.version = ServerVersion::Parse(q.Fields(2).AsString());
  return limits;
}

TableScriptRules RulesFor(const std::string& table, const std::string& nameInScript, const std::string& charset,
                          const ServerVersion& version) {
  TableScriptRules rules;
  rules.charset = charset;
  rules.server = version;
  if (!nameInScript.empty()) {
    rules.table = nameInScript;
  } else {
    const std::optional<std::string> encoded = db::TCharsetCodec(charset).Encode(platform::Utf8ToUtf16(table));
    // When the name cannot be encoded in the charset, the UTF-8 name is kept as it stands.
    rules.table = encoded ? *encoded : table;
  }
  return rules;
}

}  // namespace restore
