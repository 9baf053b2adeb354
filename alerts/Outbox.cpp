/*
 * Keeps the alert queue and state on disk under one folder. Each queued mail is a JSON file in the
 * queue subfolder, named by local time plus a random suffix, so name order follows queueing time.
 * Refused mails are moved to a second subfolder. A shared JSON state file holds the said keys, the
 * watch start and the pending check-in. It is read and rewritten under a lock file for every
 * change. DeliveryTurn holds a separate lock so that only one process delivers at a time.
 */
#include "alerts/Outbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"
#include "runfiles/AtomicFile.h"
#include "runfiles/RunFolder.h"

namespace alerts {
namespace {

using Json = nlohmann::json;

constexpr const char* kQueue = "fila";
constexpr const char* kRefused = "recusados";
constexpr const char* kStateFile = "estado.json";
constexpr const char* kStateLock = "estado.trava";
constexpr const char* kDeliveryLock = "entrega.trava";
// Keys of past events kept: far more than a year of runs at four a day.
constexpr size_t kKeysKept = 2000;
constexpr int kStateLockTries = 100;  // of 50 ms: the state is held only for a read and a write

// Ending the folder with a delimiter lets the subfolder and file names be appended directly.
std::string Delimited(std::string folder) {
  if (!folder.empty() && !platform::EndsWithPathDelimiter(folder)) folder += platform::PathDelimiter();
  return folder;
}

// Permission errors are collected in error_code and not thrown, so the folder still serves where
// owner-only permissions cannot be set.
void CreateOwnerOnly(const std::string& folder) {
  runfiles::CreateFolderWithParents(folder);
  std::error_code error;
  std::filesystem::permissions(platform::NativePath(folder), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing, empty, unparsable or non-object file yields an empty object. Parsing runs with
// exceptions off, so damaged state starts over instead of throwing.
Json ReadJson(const std::string& path) {
  const std::string text = ReadWhole(path);
  if (text.empty()) return Json::object();
  Json j = Json::parse(text, nullptr, false);
  return j.is_object() ? j : Json::object();
}

// The name is YYYYMMDDhhmmss followed by eight hex digits, so sorting names sorts by time to the
// second. Entries made in the same second are ordered by their random suffix.
std::string EntryName(std::time_t now) {
  const std::tm t = runfiles::LocalTime(now);
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d-%08x.json", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, random());
  return name;
}

Json ToJson(const QueuedMail& m) {
  return {{"from", m.from},           {"to", m.to},
          {"subject", m.subject},     {"message", m.message},
          {"logFolder", m.logFolder}, {"lastProblem", m.lastProblem}};
}

}  // namespace

Outbox::Outbox(std::string folder) : folder_(Delimited(std::move(folder))) {
  if (folder_.empty()) throw std::runtime_error("no folder for the alerts: set one (FILA in [ALERTAS])");
  CreateOwnerOnly(folder_ + kQueue);
  CreateOwnerOnly(folder_ + kRefused);
}

// Tries the lock 101 times, 50 ms apart, which is about five seconds. It then reads the state,
// applies the change and writes the state back atomically, even when the change only reads. If the
// change throws, nothing is written.
template <class Change>
auto Outbox::WithState(Change change) {
  platform::files::HeldFile lock;
  const std::string lockPath = folder_ + kStateLock;
  for (int tries = 0;; ++tries) {
    try {
      if (lock.TryHold(lockPath)) break;
    } catch (const platform::files::FileError& e) {
      throw std::runtime_error("cannot lock " + lockPath + ": " + e.what());
    }
    if (tries == kStateLockTries) throw std::runtime_error(lockPath + " stays held by another process");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Json state = ReadJson(folder_ + kStateFile);
  const auto result = change(state);
  runfiles::WriteFileAtomically(folder_ + kStateFile, state.dump(1));
  return result;
}

bool Outbox::Said(const std::string& key) {
  return WithState([&](Json& state) {
    // operator[] on a non-const object inserts null when "said" is absent, so the lookup finds
    // nothing. That null is written back and later replaced by Remember.
    const Json& keys = state["said"];
    return keys.is_array() && std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

void Outbox::Remember(const std::string& key) {
  WithState([&](Json& state) {
    Json& keys = state["said"];
    if (!keys.is_array()) keys = Json::array();
    keys.push_back(key);
    // Drops the oldest keys from the front: at 2001 keys, the first one is erased.
    if (keys.size() > kKeysKept) keys.erase(keys.begin(), keys.begin() + (keys.size() - kKeysKept));
    return true;
  });
}

std::time_t Outbox::WatchingSince(std::time_t now) {
  return WithState([&](Json& state) {
    Json& since = state["watchingSince"];
    // The first call stores now; every later call returns that stored time.
    if (!since.is_number_integer()) since = static_cast<long long>(now);
    return static_cast<std::time_t>(since.get<long long>());
  });
}

void Outbox::Enqueue(QueuedMail mail, std::time_t now) {
  mail.path = folder_ + kQueue + platform::PathDelimiter() + EntryName(now);
  runfiles::WriteFileAtomically(mail.path, ToJson(mail).dump(1));
}

std::vector<QueuedMail> Outbox::Queued() const {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(platform::NativePath(folder_ + kQueue), error)) {
    const std::string name = platform::Utf8Path(entry.path().filename());
    // The name must be longer than ".json" alone and must be a regular file.
    if (name.size() > 5 && name.ends_with(".json") && entry.is_regular_file(error))
      paths.push_back(folder_ + kQueue + platform::PathDelimiter() + name);
  }
  std::sort(paths.begin(), paths.end());
  std::vector<QueuedMail> mails;
  for (const std::string& path : paths) {
    const Json j = ReadJson(path);
    QueuedMail m;
    m.path = path;
    m.from = j.value("from", "");
    m.to = j.value("to", std::vector<std::string>{});
    m.subject = j.value("subject", "");
    m.message = j.value("message", "");
    m.logFolder = j.value("logFolder", "");
    m.lastProblem = j.value("lastProblem", "");
    // An entry that cannot be read is left where it is for a person to look at.
    if (!m.to.empty() && !m.message.empty()) mails.push_back(std::move(m));
  }
  return mails;
}

void Outbox::Remove(const QueuedMail& mail) {
  std::error_code error;
  std::filesystem::remove(platform::NativePath(mail.path), error);
}

void Outbox::SetAside(const QueuedMail& mail) {
  const std::string name = platform::Utf8Path(platform::NativePath(mail.path).filename());
  std::error_code error;
  std::filesystem::rename(platform::NativePath(mail.path),
                          platform::NativePath(folder_ + kRefused + platform::PathDelimiter() + name), error);
  if (error) Remove(mail);  // never sent again, either way
}

// Writing to the same path keeps the mail's place in name order.
void Outbox::Rewrite(const QueuedMail& mail) { runfiles::WriteFileAtomically(mail.path, ToJson(mail).dump(1)); }

void Outbox::SetCheckIn(const PendingCheckIn& checkIn) {
  WithState([&](Json& state) {
    state["checkIn"] = {{"runFolder", checkIn.runFolder}, {"logFolder", checkIn.logFolder}};
    return true;
  });
}

// The check-in is read and erased in the same locked change, so two takers cannot both receive it.
std::optional<PendingCheckIn> Outbox::TakeCheckIn() {
  return WithState([&](Json& state) -> std::optional<PendingCheckIn> {
    const auto it = state.find("checkIn");
    if (it == state.end() || !it->is_object()) return std::nullopt;
    PendingCheckIn c{it->value("runFolder", ""), it->value("logFolder", "")};
    state.erase(it);
    return c;
  });
}

// A lock error counts as the turn not being taken, so Deliver leaves the queue alone.
DeliveryTurn::DeliveryTurn(const Outbox& outbox) {
  try {
    taken_ = held_.TryHold(outbox.Folder() + kDeliveryLock);
  } catch (const platform::files::FileError&) {
    taken_ = false;
  }
}

}  // namespace alerts
