#pragma once
// The scratch database a verification replays into. Its name has a shape of its own,
// "tarvix_verificar_<14 digits of local time>_<pid>_<8 hexadecimal digits>"; it holds a marker
// table with its owner's random token, and its owner holds a lock named after it for as long as
// it lives (KeptLock). A leftover of a verification that was killed is dropped by the next one
// only when all three tell it is one: the shape, the marker, and a free lock. A user's database
// that only begins alike is never touched.
#include <memory>
#include <string>
#include <string_view>

#include "access/MyConnection.h"
#include "replay/ConnectionSettings.h"
#include "replay/KeptLock.h"

namespace restore {

inline constexpr const char* kScratchPrefix = "tarvix_verificar_";
inline constexpr const char* kScratchMarkerTable = "tarvix_verificar_dono";

class ScratchDatabase {
 public:
  // Takes the lock, drops leftovers, and creates the database with the source's character set
  // and collation. Throws std::runtime_error when any of it fails.
  ScratchDatabase(const ConnectionSettings& settings, const std::string& sourceDatabase);
  // The same with the character set and collation given (a run's recorded ones).
  ScratchDatabase(const ConnectionSettings& settings, const std::string& characterSet, const std::string& collation);
  // Drops the database when it still holds this owner's token; never throws.
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Name() const { return name_; }

 private:
  void Create(const std::string& characterSet, const std::string& collation);
  bool DropIfOwn(db::TMyConnection& c);

  ConnectionSettings settings_;
  std::string name_;
  std::string token_;
  std::unique_ptr<KeptLock> lock_;
  std::unique_ptr<db::TMyConnection> admin_;
  bool created_ = false;
};

// The name has the shape of a scratch database's.
bool IsScratchName(std::string_view name);

// Drops the scratch databases whose verification is gone; returns their names.
std::vector<std::string> DropScratchLeftovers(db::TMyConnection& admin);

}  // namespace restore
