/*
 * Keeps a folder of binary log files copied from a server's event stream, plus a JSON index that
 * records for each file how many bytes end on a complete transaction, its last GTID, its first and
 * last event times, whether it is whole, and any gap after it. Take appends each event after
 * checking that it follows on, lets a TransactionTracker mark where transactions end, and on a
 * rotate calls Finish (sync, close, rename from the partial name) and then Start for the next
 * file. Sync hands finished bytes to sync_ and rewrites the index at most every
 * kIndexEverySeconds, while Flush and the destructor drain and sync everything. On construction, a
 * partial last file is scanned again, because its index entry can lag, and reopened at the end of
 * its last complete transaction.
 */
#include "binlog/Archive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"
#include "runfiles/AtomicFile.h"

namespace binlog {
namespace {

using json = nlohmann::ordered_json;

// Between these rewrites the index can trail the file, which is why the constructor scans the file
// again.
constexpr int kIndexEverySeconds = 5;

std::string Join(const std::string& folder, const std::string& name) {
  std::string path = folder;
  // A delimiter is added only when the folder lacks one, so the result has exactly one either way.
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  return path + name;
}

// The checksum's size by the algorithm byte a format description event carries before it.
size_t ChecksumSizeOf(std::string_view formatDescription) {
  if (formatDescription.size() < kEventHeaderSize + 5) return 0;
  // This needs at least the header plus 5 bytes: the algorithm byte and a 4-byte checksum after
  // it. A zero byte means no checksum; any other value is taken as a 4-byte one.
  return formatDescription[formatDescription.size() - 5] == 0 ? 0 : 4;
}

// "mysql-bin.000012" -> base "mysql-bin", number 12; nothing for another form.
std::optional<std::pair<std::string, uint64_t>> SplitName(const std::string& name) {
  const size_t dot = name.rfind('.');
  // The text after the last dot must be non-empty and all digits, so "a.b" and "mysql-bin." both
  // give nothing.
  if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
  uint64_t n = 0;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  return std::make_pair(name.substr(0, dot), n);
}

json ToJson(const ArchivedFile& f) {
  json j{{"file", f.name},           {"bytes", f.bytes}, {"lastGtid", f.lastGtid}, {"firstEvent", f.firstEvent},
         {"lastEvent", f.lastEvent}, {"whole", f.whole}};
  // gapAfter is written only when set, and ReadIndex reads a missing one as empty.
  if (!f.gapAfter.empty()) j["gapAfter"] = f.gapAfter;
  return j;
}

// A missing index means an empty archive, and serverId is then left as the caller set it. Any
// other failure to open throws, and parse or field errors are thrown again with the path in front.
std::vector<ArchivedFile> ReadIndex(const std::string& path, uint32_t& serverId) {
  std::vector<ArchivedFile> files;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::files::OpenForReading(path), &std::fclose);
  if (!f) {
    if (errno == ENOENT) return files;
    throw std::runtime_error(path + ": cannot read the archive's index: " + std::strerror(errno));
  }
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f.get())) > 0;) text.append(block, n);
  try {
    const json index = json::parse(text);
    // A missing serverId reads as 0, which ServerId treats as not yet chosen.
    serverId = index.value("serverId", uint32_t{0});
    for (const json& e : index.at("files")) {
      ArchivedFile a;
      a.name = e.at("file").get<std::string>();
      a.bytes = e.at("bytes").get<uint64_t>();
      a.lastGtid = e.at("lastGtid").get<std::string>();
      a.firstEvent = e.at("firstEvent").get<std::time_t>();
      a.lastEvent = e.at("lastEvent").get<std::time_t>();
      a.whole = e.at("whole").get<bool>();
      a.gapAfter = e.value("gapAfter", std::string());
      // Names are later joined to the folder and passed to DeleteBefore for removal, so a name
      // with a path separator, or one starting with a dot as "." and ".." do, is refused.
      if (a.name.empty() || a.name.find_first_of("/\\") != std::string::npos || a.name[0] == '.')
        throw std::runtime_error("a file name that is not a plain name: \"" + a.name + "\"");
      files.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": not a valid archive index: " + e.what());
  }
  return files;
}

}  // namespace

// Reads a file event by event from its start. bytes becomes the end of the last event for which
// the tracker's Take returned true, and lastGtid the tracker's last GTID. Reading stops at the
// first short read, too-small length, unparsable header or next-position mismatch, so a torn tail
// is ignored; a file without the magic gives bytes 0.
ArchivedFile ScanFile(const std::string& path, const std::string& name) {
  ArchivedFile a;
  a.name = name;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::files::OpenForReading(path), &std::fclose);
  if (!f) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  char magic[4];
  if (std::fread(magic, 1, 4, f.get()) != 4 || std::string_view(magic, 4) != kFileMagic) return a;
  // With a valid magic, the file counts as holding at least up to its first event's position, even
  // if no transaction follows.
  a.bytes = kFirstEventPosition;
  TransactionTracker tracker;
  size_t checksumSize = 0;
  uint64_t at = kFirstEventPosition;
  std::string event;
  for (;;) {
    char head[kEventHeaderSize];
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) break;
    // The event length is the little-endian 32-bit field at offset 9 of the header.
    const uint32_t size = static_cast<unsigned char>(head[9]) | uint32_t{static_cast<unsigned char>(head[10])} << 8 |
                          uint32_t{static_cast<unsigned char>(head[11])} << 16 |
                          uint32_t{static_cast<unsigned char>(head[12])} << 24;
    // A length shorter than the header would make the read size below wrap around, so the file is
    // treated as ending here.
    if (size < kEventHeaderSize) break;
    event.assign(head, sizeof head);
    event.resize(size);
    if (std::fread(event.data() + kEventHeaderSize, 1, size - kEventHeaderSize, f.get()) != size - kEventHeaderSize)
      break;
    EventHeader h;
    try {
      h = ParseEventHeader(event);
    } catch (const std::exception&) {
      break;
    }
    // An event at 500 of size 120 must name 620 as its next position.
    if (h.nextPosition != at + size) break;
    // The format description sets the checksum size that the tracker uses for every later event in
    // this file.
    if (h.type == type::kFormatDescription) checksumSize = ChecksumSizeOf(event);
    at += size;
    if (h.timestamp) {
      if (!a.firstEvent) a.firstEvent = h.timestamp;
      a.lastEvent = h.timestamp;
    }
    if (tracker.Take(h, event, checksumSize)) a.bytes = at;
  }
  a.lastGtid = tracker.LastGtid();
  return a;
}

std::vector<ArchivedFile> ReadArchiveIndex(const std::string& folder, uint32_t* serverId) {
  uint32_t id = 0;
  std::vector<ArchivedFile> files = ReadIndex(Join(folder, kIndexName), id);
  if (serverId) *serverId = id;
  return files;
}

std::string ArchivedFilePath(const std::string& folder, const ArchivedFile& file) {
  // A file that is not yet whole lives under its name plus kPartialSuffix until Finish renames it.
  return Join(folder, file.whole ? file.name : file.name + kPartialSuffix);
}

Archive::Archive(std::string folder) : folder_(std::move(folder)) {
  files_ = ReadIndex(Join(folder_, kIndexName), serverId_);
  // There is nothing to resume when the archive is empty, its last file is whole, or a gap follows
  // it.
  if (files_.empty() || files_.back().whole || !files_.back().gapAfter.empty()) return;
  // The file being written is the truth about how far the archive got: the index lags behind.
  ArchivedFile& last = files_.back();
  const std::string path = PathOf(last);
  const std::string previousGtid = last.lastGtid;
  last = ScanFile(path, last.name);
  // If the scan finds no GTID in the file, the value from the index is kept.
  if (last.lastGtid.empty()) last.lastGtid = previousGtid;
  if (last.bytes < kFirstEventPosition) {
    // Not even the file's first bytes: it is begun again.
    files_.pop_back();
    return;
  }
  // The partial file is reopened at its last complete transaction, and everything up to there
  // counts as durable, since it was already on disk.
  out_.emplace(path, last.bytes);
  size_ = durable_ = last.bytes;
  lastEventTime_ = last.lastEvent;
}

Archive::~Archive() {
  // Errors are swallowed, because a destructor must not throw.
  try {
    Flush();
  } catch (...) {}
}

std::string Archive::PathOf(const ArchivedFile& f) const { return ArchivedFilePath(folder_, f); }

std::optional<Position> Archive::ResumePoint() const {
  if (files_.empty() || !files_.back().gapAfter.empty()) return std::nullopt;
  return Position{files_.back().name, files_.back().bytes};
}

uint32_t Archive::ServerId() {
  // The id is chosen once and written to the index right away, so a later Archive on this folder
  // reads the same one.
  if (!serverId_) {
    // Above the small numbers people give their servers and replicas by hand.
    std::random_device random;
    // Picks from 16777216 to 4294967294, which leaves out 0, the value meaning unset.
    std::uniform_int_distribution<uint32_t> pick(1u << 24, 0xFFFFFFFEu);
    serverId_ = pick(random);
    WriteIndex();
  }
  return serverId_;
}

// Opens a new partial file and writes the magic. durable_ is 0 because nothing has been synced
// yet, and the GTID carries over from the previous file until this one completes a transaction.
void Archive::Start(const std::string& name) {
  ArchivedFile f;
  f.name = name;
  const std::string path = PathOf(f);
  out_.emplace(path);
  out_->Write(kFileMagic.data(), kFileMagic.size());
  size_ = f.bytes = kFirstEventPosition;
  durable_ = 0;
  f.lastGtid = files_.empty() ? std::string() : files_.back().lastGtid;
  files_.push_back(f);
  tracker_.Reset();
  dirty_ = true;
}

void Archive::Finish() {
  if (!out_) return;
  ArchivedFile& f = files_.back();
  // Order matters: pending syncs drain and the file is synced and closed before the rename and the
  // index mark it whole.
  sync_.Drain();
  out_->Sync();
  out_->Close();
  out_.reset();
  ArchivedFile renamed = f;
  renamed.whole = true;
  platform::files::RenameReplacing(PathOf(f), PathOf(renamed));
  f.whole = true;
  WriteIndex();
}

void Archive::Take(std::string_view event, size_t checksumSize) {
  const EventHeader h = ParseEventHeader(event);
  if (h.type == type::kHeartbeat) return;
  if (h.type == type::kRotate && h.Artificial()) {
    const Rotation r = ParseRotation(event, checksumSize);
    // The file the stream starts in: the one being written, or a whole one it moves on from.
    if (!files_.empty() && files_.back().name == r.file && files_.back().gapAfter.empty()) return;
    if (r.position != kFirstEventPosition)
      throw std::runtime_error("the server goes on in " + r.file + " at " + std::to_string(r.position) +
                               ", a file this archive does not hold from its start");
    Finish();
    Start(r.file);
    return;
  }
  // Other artificial events are not part of the server's file and are not stored.
  if (h.Artificial()) return;
  if (!out_) throw std::runtime_error("the server sent an event before naming its file");
  // An event's position must equal the file's current end, so a lost or repeated event is caught
  // before it is written.
  if (h.Position() != size_)
    throw std::runtime_error("event at " + std::to_string(h.Position()) + " of " + files_.back().name +
                             ", but the archive's file ends at " + std::to_string(size_));
  out_->Write(event.data(), event.size());
  size_ += event.size();
  ArchivedFile& f = files_.back();
  if (h.timestamp) {
    if (!f.firstEvent) f.firstEvent = h.timestamp;
    f.lastEvent = lastEventTime_ = h.timestamp;
  }
  // bytes and lastGtid move only when the tracker reports a finished transaction, so the index
  // never points into the middle of one; dirty_ tells Sync to sync up to there.
  if (tracker_.Take(h, event, checksumSize)) {
    f.bytes = size_;
    if (!tracker_.LastGtid().empty()) f.lastGtid = tracker_.LastGtid();
    dirty_ = true;
  }
  // A real rotate is written as the file's last event, and then the next file begins.
  if (h.type == type::kRotate) {
    const Rotation r = ParseRotation(event, checksumSize);
    Finish();
    Start(r.file);
  }
}

void Archive::Sync() {
  if (dirty_) {
    // sync_ gets the open file and the transaction end to sync up to.
    if (out_) sync_.Written(*out_, files_.back().bytes);
    dirty_ = false;
    indexBehind_ = true;
  }
  // Also when idle (the server's heartbeats come here), so the index catches up in a while.
  if (indexBehind_ && std::time(nullptr) - indexWritten_ >= kIndexEverySeconds) WriteIndex();
}

void Archive::Flush() {
  sync_.Drain();
  if (out_) {
    out_->Sync();
    durable_ = files_.back().bytes;
  }
  dirty_ = false;
  WriteIndex();
}

std::optional<Position> Archive::DurablePoint() {
  if (files_.empty()) return std::nullopt;
  const ArchivedFile& f = files_.back();
  // With no file open, the last one has been finished and synced, so its whole length counts as
  // durable.
  if (!out_) return Position{f.name, f.bytes};
  // durable_ only grows here, taking the larger of its saved value and what sync_ reports done.
  durable_ = std::max(durable_, sync_.Synced());
  return Position{f.name, durable_};
}

void Archive::Rewind() {
  if (files_.empty() || files_.back().whole || !files_.back().gapAfter.empty()) return;
  const ArchivedFile& f = files_.back();
  sync_.Drain();
  out_.reset();
  out_.emplace(PathOf(f), f.bytes);
  size_ = f.bytes;
  durable_ = std::min(durable_, f.bytes);
  tracker_.Reset();
}

// Finishes the open file and records why the stream does not go on from it; after that,
// ResumePoint returns nothing and a new Archive does not resume.
void Archive::MarkGap(const std::string& why) {
  if (files_.empty()) return;
  if (out_) Finish();
  files_.back().gapAfter = why;
  WriteIndex();
}

// Deletes whole files with the same base name and a lower number: before mysql-bin.000012 it
// removes mysql-bin.000011, but not other.000003 and not a partial file.
std::vector<std::string> Archive::DeleteBefore(const std::string& file) {
  std::vector<std::string> deleted;
  const auto limit = SplitName(file);
  if (!limit) return deleted;
  std::vector<ArchivedFile> kept;
  for (ArchivedFile& f : files_) {
    const auto parts = SplitName(f.name);
    if (f.whole && parts && parts->first == limit->first && parts->second < limit->second) {
      std::error_code ec;
      const std::filesystem::path path = platform::NativePath(PathOf(f));
      // Only a file of ours: never a link put in its place.
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
        // A file that cannot be removed stays listed; one that is already gone, or is not a
        // regular file, is dropped from the index.
        if (ec) {
          kept.push_back(std::move(f));
          continue;
        }
      }
      deleted.push_back(f.name);
      continue;
    }
    kept.push_back(std::move(f));
  }
  files_ = std::move(kept);
  if (!deleted.empty()) WriteIndex();
  return deleted;
}

// Goes through WriteFileAtomically, clears indexBehind_ and restarts the interval that Sync waits
// out.
void Archive::WriteIndex() {
  json files = json::array();
  for (const ArchivedFile& f : files_) files.push_back(ToJson(f));
  runfiles::WriteFileAtomically(Join(folder_, kIndexName),
                                json{{"serverId", serverId_}, {"files", files}}.dump(2) + "\n");
  indexWritten_ = std::time(nullptr);
  indexBehind_ = false;
}

}  // namespace binlog
