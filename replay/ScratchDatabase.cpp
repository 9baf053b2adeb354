/*
 * Creates the scratch database a verification replays into, and removes those that earlier
 * verifications left behind. The constructor builds a name from local time, process id and random
 * hex digits, and takes a KeptLock named after it. It then opens an admin connection, drops
 * leftovers, and creates the database with a marker table holding a random 32-digit token. A
 * leftover is dropped only when its name has the exact shape, its marker table exists, and
 * GET_LOCK on its name succeeds at once. The destructor drops this instance's database only when
 * the marker still holds its token.
 */
#include "replay/ScratchDatabase.h"

#include <ctime>
#include <random>
#include <vector>

#include "access/MyQuery.h"
#include "platform/CommandLine.h"
#include "runfiles/RunFolder.h"

namespace restore {
namespace {

constexpr size_t kStampDigits = 14;
constexpr size_t kRandomDigits = 8;

// Each 32-bit draw supplies up to eight hex digits, lowest four bits first; 20 digits, for
// example, take three draws, the last using four of its nibbles.
std::string RandomHex(size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string out;
  while (out.size() < digits) {
    uint32_t bits = random();
    for (int i = 0; i < 8 && out.size() < digits; ++i, bits >>= 4) out += kHex[bits & 0xF];
  }
  return out;
}

std::string NewScratchName() {
  // The strftime format gives 4+2+2+2+2+2 = 14 digits, which IsScratchName requires as
  // kStampDigits.
  const std::tm t = runfiles::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
  return std::string(kScratchPrefix) + stamp + "_" + std::to_string(platform::ProcessId()) + "_" +
         RandomHex(kRandomDigits);
}

// Empty text fails, so an empty pid field fails the shape.
bool AllOf(std::string_view text, bool (*is)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is(c)) return false;
  return true;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// The database name is passed as a bound parameter rather than written into the SQL text.
bool HasMarker(db::TMyConnection& c, const std::string& database) {
  db::TMyQuery q(&c);
  q.SetSQL("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = :s AND TABLE_NAME = :t");
  q.ParamByName("s").SetAsString(database);
  q.ParamByName("t").SetAsString(kScratchMarkerTable);
  q.Open();
  return q.Fields(0).AsInteger() > 0;
}

std::string Marker(const std::string& database) { return QuoteName(database) + "." + QuoteName(kScratchMarkerTable); }

}  // namespace

// The part after the prefix is split at its first two underscores: "<14 digits>_123_0a1b2c3d"
// passes. A third underscore would fall into the random part and fail the hex test.
bool IsScratchName(std::string_view name) {
  const std::string_view prefix = kScratchPrefix;
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const size_t first = name.find('_');
  const size_t second = first == std::string_view::npos ? first : name.find('_', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view stamp = name.substr(0, first), pid = name.substr(first + 1, second - first - 1),
                         random = name.substr(second + 1);
  return stamp.size() == kStampDigits && AllOf(stamp, IsDigit) && AllOf(pid, IsDigit) &&
         random.size() == kRandomDigits && AllOf(random, IsLowerHex);
}

std::vector<std::string> DropScratchLeftovers(db::TMyConnection& admin) {
  db::TMyQuery list(&admin);
  // '!' escapes the underscores so they match themselves instead of any character; the pattern
  // only narrows the list, and IsScratchName decides.
  list.SetSQL(
      "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'tarvix!_verificar!_%' ESCAPE '!'");
  list.Open();
  std::vector<std::string> names;
  // The names are gathered and the cursor closed before any drop, since the same connection runs
  // the later queries.
  for (; !list.Eof(); list.Next()) names.push_back(list.Fields(0).AsString());
  list.Close();
  std::vector<std::string> dropped;
  for (const std::string& name : names) {
    if (!IsScratchName(name) || !HasMarker(admin, name)) continue;
    // Taken only when its owner is gone; held while dropping, so that no one else acts on it.
    if (QueryValue(admin, "SELECT GET_LOCK(" + Literal(admin, name) + ", 0)") != "1") continue;
    try {
      admin.ExecSQL("DROP DATABASE IF EXISTS " + QuoteName(name));
      dropped.push_back(name);
    } catch (const std::exception&) {
      // Another verification's clean-up may have dropped it in between.
    }
    // The lock is released whether or not the drop worked.
    QueryValue(admin, "SELECT RELEASE_LOCK(" + Literal(admin, name) + ")");
  }
  return dropped;
}

ScratchDatabase::ScratchDatabase(const ConnectionSettings& settings, const std::string& source)
    : settings_(settings), name_(NewScratchName()), token_(RandomHex(32)) {
  settings_.charset = "utf8mb4";
  // The lock is taken before the database exists, so another verification's clean-up finds it held
  // from the start.
  lock_ = std::make_unique<KeptLock>(settings_, name_);
  admin_ = OpenConnection(settings_, "");
  DropScratchLeftovers(*admin_);
  db::TMyQuery defaults(admin_.get());
  defaults.SetSQL(
      "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME "
      "= :s");
  defaults.ParamByName("s").SetAsString(source);
  defaults.Open();
  // The constructor throws before anything is created; the destructor then does not run, but lock_
  // and admin_ are still freed.
  if (defaults.Eof()) throw std::runtime_error("The source database " + source + " does not exist");
  const std::string characterSet = defaults.Fields(0).AsString(), collation = defaults.Fields(1).AsString();
  defaults.Close();
  Create(characterSet, collation);
}

ScratchDatabase::ScratchDatabase(const ConnectionSettings& settings, const std::string& characterSet,
                                 const std::string& collation)
    : settings_(settings), name_(NewScratchName()), token_(RandomHex(32)) {
  settings_.charset = "utf8mb4";
  lock_ = std::make_unique<KeptLock>(settings_, name_);
  admin_ = OpenConnection(settings_, "");
  DropScratchLeftovers(*admin_);
  // Both words go unquoted into CREATE DATABASE, so only lowercase letters, digits and underscore
  // pass: "utf8mb4_0900_ai_ci" passes, while "utf8mb4 x" fails on the space.
  for (const std::string& word : {characterSet, collation})
    if (word.empty() || word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      throw std::runtime_error("\"" + word + "\" is not a character set or collation name");
  Create(characterSet, collation);
}

void ScratchDatabase::Create(const std::string& characterSet, const std::string& collation) {
  const std::string create =
      "CREATE DATABASE " + QuoteName(name_) + " CHARACTER SET " + characterSet + " COLLATE " + collation;
  // Without IF NOT EXISTS: a database of that name that is not this one's is never taken over.
  admin_->ExecSQL(create);
  // If the marker cannot be written, the new database is dropped, so none is left without a
  // marker; later clean-ups would never drop such a database.
  try {
    admin_->ExecSQL("CREATE TABLE " + Marker(name_) + " (token CHAR(32) NOT NULL)");
    admin_->ExecSQL("INSERT INTO " + Marker(name_) + " VALUES ('" + token_ + "')");
  } catch (const std::exception&) {
    admin_->ExecSQL("DROP DATABASE " + QuoteName(name_));
    throw;
  }
  // Set only once the marker holds the token; the destructor does nothing before that.
  created_ = true;
}

bool ScratchDatabase::DropIfOwn(db::TMyConnection& c) {
  // Any token other than this instance's, or none, leaves the database in place; a missing marker
  // table makes the query throw.
  if (QueryValue(c, "SELECT MAX(token) FROM " + Marker(name_)) != token_) return false;
  c.ExecSQL("DROP DATABASE " + QuoteName(name_));
  return true;
}

// Tries the admin connection first, then a fresh one, and swallows every std::exception so that
// destruction never throws.
ScratchDatabase::~ScratchDatabase() {
  if (!created_) return;
  try {
    DropIfOwn(*admin_);
    return;
  } catch (const std::exception&) {}
  try {
    // The admin connection may have been closed while the replay ran.
    DropIfOwn(*OpenConnection(settings_, ""));
  } catch (const std::exception&) {
    // The next verification drops it once this process and its lock are gone.
  }
}

}  // namespace restore
