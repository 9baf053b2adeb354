/*
 * Keeps the queue of copies as a JSON file in the chosen folder, with each state written as its
 * Portuguese word. ChangeQueue is the only writer. It takes the lock file by polling, reads the
 * queue as it stands, lets the caller change it, and writes it back through WriteFileAtomically.
 * ReadQueue refuses a queue file that is a symbolic link and treats a file it cannot open as an
 * empty queue. Any parse or field error is rethrown as std::runtime_error naming the file.
 */
#include "copies/CopyQueue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "runfiles/AtomicFile.h"
#include "runfiles/Manifest.h"

namespace copies {
namespace {

using json = nlohmann::ordered_json;
// ReadQueue rejects a file with any other formatVersion instead of guessing at its fields.
constexpr int kQueueFormatVersion = 1;
// A change holds the lock for a moment; waiting longer means something is wrong.
constexpr auto kLockWait = std::chrono::seconds(30);
// With a 30 s limit and 50 ms between tries, a busy lock is tried about 600 times before
// ChangeQueue gives up.
constexpr auto kLockPoll = std::chrono::milliseconds(50);

// StateOf and ToText both scan this one table, so the word written for a state is the one read
// back.
constexpr std::pair<CopyState, const char*> kStates[] = {
    {CopyState::Pending, "pendente"}, {CopyState::Waiting, "aguardando"}, {CopyState::Failed, "falhou"}};

// Adds a delimiter only when the folder lacks one, so "D:\\runs\\" and "D:\\runs" both give
// "D:\\runs\\name".
std::string InFolder(const std::string& folder, const char* name) {
  return platform::EndsWithPathDelimiter(folder) ? folder + name : folder + platform::PathDelimiter() + name;
}

CopyState StateOf(const std::string& text) {
  for (const auto& [state, name] : kStates)
    if (text == name) return state;
  // ReadQueue catches this and rethrows it with the queue file's path.
  throw std::runtime_error("unknown state \"" + text + "\"");
}

json ToJson(const QueuedCopy& c) {
  json stored = json::object();
  for (const auto& [name, facts] : c.stored) stored[name] = {{"bytes", facts.bytes}, {"sha256", facts.sha256}};
  return {{"run", c.run},
          {"destination", c.destination},
          {"publicKey", c.publicKey},
          {"keep", c.keep},
          {"queuedAt", runfiles::IsoLocalTime(c.queuedAt)},
          {"attempts", c.attempts},
          {"state", ToText(c.state)},
          {"reason", c.reason},
          {"stored", stored},
          {"uploads", c.uploads}};
}

QueuedCopy FromJson(const json& j) {
  QueuedCopy c;
  c.run = j.at("run").get<std::string>();
  c.destination = j.at("destination").get<std::string>();
  c.publicKey = j.at("publicKey").get<std::string>();
  c.keep = j.at("keep").get<int>();
  // An unparseable queuedAt becomes 0 instead of failing the whole queue.
  c.queuedAt = runfiles::ParseIsoTime(j.at("queuedAt").get<std::string>()).value_or(0);
  c.attempts = j.at("attempts").get<int>();
  c.state = StateOf(j.at("state").get<std::string>());
  c.reason = j.at("reason").get<std::string>();
  // at() throws when a key is absent, so every field except uploads must be present.
  for (const auto& [name, facts] : j.at("stored").items())
    c.stored[name] = {facts.at("bytes").get<uint64_t>(), facts.at("sha256").get<std::string>()};
  // A queue written before uploads were noted has none.
  if (j.contains("uploads")) c.uploads = j.at("uploads").get<std::map<std::string, std::string>>();
  return c;
}

void WriteQueue(const std::string& chosenFolder, const std::vector<QueuedCopy>& queue) {
  json copies = json::array();
  for (const QueuedCopy& c : queue) copies.push_back(ToJson(c));
  const json j = {{"formatVersion", kQueueFormatVersion}, {"copies", copies}};
  // The JSON is indented by 2, and invalid UTF-8 in a field is replaced rather than throwing
  // during dump.
  runfiles::WriteFileAtomically(InFolder(chosenFolder, kQueueFileName),
                                j.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace

const char* ToText(CopyState state) {
  for (const auto& [s, name] : kStates)
    if (s == state) return name;
  // Returned for a value absent from kStates.
  return "?";
}

std::vector<QueuedCopy> ReadQueue(const std::string& chosenFolder) {
  const std::string path = InFolder(chosenFolder, kQueueFileName);
  std::error_code ec;
  // The error code is ignored: a missing file is not a link and falls through to the open below.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(platform::NativePath(path), ec)))
    throw std::runtime_error(path + ": the queue of copies is a symbolic link, which is not followed");
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  // A file that cannot be opened reads as an empty queue, just as a missing one does.
  if (!file) return {};
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  try {
    const json j = json::parse(text);
    if (j.at("formatVersion").get<int>() != kQueueFormatVersion)
      throw std::runtime_error("a format version this program does not read");
    std::vector<QueuedCopy> queue;
    for (const json& c : j.at("copies")) queue.push_back(FromJson(c));
    return queue;
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": not a queue of copies this program reads: " + e.what());
  }
}

void ChangeQueue(const std::string& chosenFolder, const std::function<void(std::vector<QueuedCopy>&)>& change) {
  const std::string lockPath = InFolder(chosenFolder, kQueueLockName);
  platform::files::HeldFile lock;
  // The deadline is on the steady clock, so changes to the wall clock do not shorten or lengthen
  // the wait.
  const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
  try {
    while (!lock.TryHold(lockPath)) {
      if (std::chrono::steady_clock::now() > giveUp)
        throw std::runtime_error("another process keeps the queue of copies busy (" + lockPath + ")");
      std::this_thread::sleep_for(kLockPoll);
    }
  } catch (const platform::files::FileError& e) {
    // A FileError while taking the lock becomes std::runtime_error naming the lock file.
    throw std::runtime_error("Cannot open \"" + lockPath + "\": " + e.what());
  }
  // The read happens only once the lock is held, so the change sees every earlier writer's result.
  // If change throws, nothing is written.
  std::vector<QueuedCopy> queue = ReadQueue(chosenFolder);
  change(queue);
  WriteQueue(chosenFolder, queue);
}

}  // namespace copies
