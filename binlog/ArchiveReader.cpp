/*
 * Reads the archived log in order, one event at a time. Seek finds a listed file and opens it.
 * Open checks the file's magic bytes and reads its format description. Next reads each event from
 * the shared file handle and offset, checks it, and notes rotate and stop events. When a file runs
 * out, Next hands over to EndOfFile, which either ends the log, opens the next file, or throws
 * ArchiveBreak. Seek must come before the first Next.
 */
#include "binlog/ArchiveReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/FileCalls.h"
#include "platform/NativePath.h"

namespace binlog {
namespace {

// A 1 MiB stdio buffer, so reading a header and then a body for each event does not go to the disk
// every time.
constexpr size_t kReadBuffer = 1 << 20;

// Reads the event-size field at header bytes 9 to 12, little-endian: the bytes 0x20 0x01 0x00 0x00
// give 288.
uint32_t SizeOf(const char* header) {
  const auto* p = reinterpret_cast<const unsigned char*>(header);
  return p[9] | uint32_t{p[10]} << 8 | uint32_t{p[11]} << 16 | uint32_t{p[12]} << 24;
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool Exists(const std::string& path) {
  std::error_code e;
  return std::filesystem::is_regular_file(platform::NativePath(path), e);
}

}  // namespace

ArchiveBreak::ArchiveBreak(Position where, const std::string& why) : std::runtime_error(why), at(std::move(where)) {}

ArchiveReader::ArchiveReader(std::string folder) : folder_(std::move(folder)) {
  files_ = ReadArchiveIndex(folder_);
  // Seek's message uses files_.front() and back(), which needs this non-empty list.
  if (files_.empty()) throw std::runtime_error(folder_ + ": no archive of the binary log here (no " + kIndexName + ")");
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::Holds(const std::string& file) const {
  for (const ArchivedFile& f : files_)
    if (f.name == file) return true;
  return false;
}

void ArchiveReader::Open(size_t index) {
  current_ = index;
  ArchivedFile& f = files_[index];
  std::string path = ArchivedFilePath(folder_, f);
  if (!Exists(path)) {
    // The capture finished the file (or began it) after the index was written.
    ArchivedFile other = f;
    // Only a partial file may have been renamed since the index was written; a whole file that
    // cannot be found is a break.
    other.whole = !f.whole;
    if (!f.whole && Exists(ArchivedFilePath(folder_, other))) {
      f.whole = true;
      path = ArchivedFilePath(folder_, f);
    } else {
      throw ArchiveBreak(
          {f.name, kFirstEventPosition},
          path + " is missing from the archive, whose index lists it: the log from " + f.name + " on is not there");
    }
  }
  file_.reset(platform::files::OpenForReading(path));
  if (!file_) throw ArchiveBreak({f.name, kFirstEventPosition}, path + ": cannot read: " + std::strerror(errno));
  std::setvbuf(file_.get(), nullptr, _IOFBF, kReadBuffer);
  at_ = kFirstEventPosition;
  rotatesTo_.clear();
  serverStopped_ = false;
  notBegun_ = false;
  char magic[4];
  const size_t got = std::fread(magic, 1, 4, file_.get());
  // Compares only the bytes actually read, so a partial file with 2 of the 4 magic bytes so far
  // still matches.
  const bool magicSoFar = std::string_view(magic, got) == std::string_view(kFileMagic).substr(0, got);
  // The file the capture has only begun to receive (a rotation just before the archive was read)
  // is the archive's end so far, not a break.
  if (!f.whole && got < 4 && magicSoFar) {
    notBegun_ = true;
    return;
  }
  if (got != 4 || !magicSoFar)
    throw ArchiveBreak({f.name, kFirstEventPosition}, path + " is not a binary-log file (its first bytes)");
  // The format-description event comes first; every event after it is read by it.
  const std::optional<LogEvent> first = Next();
  if (!first && !f.whole) {
    notBegun_ = true;
    return;
  }
  if (!first || first->header.type != type::kFormatDescription)
    throw ArchiveBreak({f.name, kFirstEventPosition}, path + " does not start with a format description event");
}

void ArchiveReader::Seek(const Position& from) {
  // If no name matches, index stays at files_.size().
  size_t index = files_.size();
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].name == from.file) index = i;
  if (index == files_.size())
    throw ArchiveBreak(from, "the archive does not hold " + from.file + " (it holds " + files_.front().name + " to " +
                                 files_.back().name + ")");
  Open(index);
  // Open leaves at_ just past the format description. Asking for the file's first event therefore
  // reads on from there, and the description event is not returned again.
  if (from.position > at_) {
    if (std::fseek(file_.get(), static_cast<long>(from.position), SEEK_SET) != 0)
      throw ArchiveBreak(from, from.file + ": cannot go to byte " + std::to_string(from.position));
    at_ = from.position;
  }
}

// False on a short read, at the end of the file or in a trailing event that is only partly
// written.
bool ArchiveReader::Read(size_t from, size_t n) { return std::fread(event_.data() + from, 1, n, file_.get()) == n; }

std::optional<LogEvent> ArchiveReader::EndOfFile() {
  const ArchivedFile f = files_[current_];  // a copy: the list may grow below
  const Position here = Here();
  if (!f.whole) {
    // The file being written: its end so far. The capture may have moved on since the index.
    if (rotatesTo_.empty()) return std::nullopt;
    // A successor named by a rotate event and not yet in the index is searched for first under its
    // whole name, then under its partial name. If it is found, it is appended so reading can go
    // on.
    if (current_ + 1 == files_.size()) {
      ArchivedFile next;
      next.name = rotatesTo_;
      const bool whole = Exists(ArchivedFilePath(folder_, ArchivedFile{next.name, 0, "", 0, 0, true, ""}));
      if (!whole && !Exists(ArchivedFilePath(folder_, next))) return std::nullopt;
      next.whole = whole;
      files_.push_back(next);
    }
  } else if (here.position < f.bytes) {
    throw ArchiveBreak(here, f.name + " is cut at byte " + std::to_string(here.position) +
                                 ", though the archive's index says it holds " + std::to_string(f.bytes) + " bytes");
  }
  if (!f.gapAfter.empty())
    throw ArchiveBreak(here, "the archive has a gap after " + f.name +
                                 " (the server no longer had the log that follows: " + f.gapAfter + ")");
  if (current_ + 1 == files_.size()) return std::nullopt;
  const std::string& next = files_[current_ + 1].name;
  // The next listed file must be the one the rotate event named. There is one exception: a file
  // that ended with the server's stop and no rotate. For example, if 000007 rotates to 000008 but
  // the index lists 000009 next, that is a break.
  if (rotatesTo_ != next && !(serverStopped_ && rotatesTo_.empty()))
    throw ArchiveBreak(here, f.name + " goes on in " + (rotatesTo_.empty() ? std::string("no next file") : rotatesTo_) +
                                 ", but the archive's next file is " + next + ": the log between them is missing");
  // Open has already read the new file's format description, so this returns the event after it.
  Open(current_ + 1);
  return Next();
}

std::optional<LogEvent> ArchiveReader::Next() {
  if (notBegun_) return std::nullopt;
  const ArchivedFile f = files_[current_];
  // In the file being written, a bad size or a cut body means the end of the bytes written so far,
  // not damage.
  const bool open = !f.whole;
  event_.resize(kEventHeaderSize);
  if (!Read(0, kEventHeaderSize)) return EndOfFile();
  const uint32_t size = SizeOf(event_.data());
  if (size < kEventHeaderSize) {
    if (open) return std::nullopt;
    throw ArchiveBreak(Here(), f.name + ", byte " + std::to_string(at_) + ": not an event (the file was changed)");
  }
  event_.resize(size);
  if (!Read(kEventHeaderSize, size - kEventHeaderSize)) {
    if (open) return std::nullopt;
    throw ArchiveBreak(Here(), f.name + " is cut at byte " + std::to_string(at_) + ", inside an event");
  }
  LogEvent e;
  e.at = Here();
  const char* changed = nullptr;
  try {
    e.header = ParseEventHeader(event_);
  } catch (const std::exception&) {
    changed = "not an event";
  }
  // Events must follow back to back: an event at 256 that is 40 bytes long must give 296.
  if (!changed && e.header.nextPosition != at_ + size) changed = "an event that does not end where the next starts";
  if (!changed && e.header.type == type::kFormatDescription) {
    try {
      format_ = ParseFormatDescription(event_);
      formatEvent_ = event_;
    } catch (const std::exception&) {
      changed = "a format description event too short";
    }
  }
  // For a format description event, the checksum is checked with the description just parsed from
  // it.
  if (!changed && !ChecksumHolds(event_, format_)) changed = "an event whose checksum does not hold";
  if (changed)
    throw ArchiveBreak(
        e.at, f.name + ", byte " + std::to_string(at_) + ": " + changed + " (the file was changed or damaged)");
  // ParseRotation is given the checksum size so that the name excludes the trailing checksum.
  if (e.header.type == type::kRotate) rotatesTo_ = ParseRotation(event_, format_.checksumSize).file;
  // Any later event clears this flag, so only a stop event that ends the file counts.
  serverStopped_ = e.header.type == type::kStop;
  // at_ moves on only after the checks pass, so an ArchiveBreak points at the start of the bad
  // event.
  at_ += size;
  // The view and both pointers refer to members that the next read overwrites.
  e.bytes = event_;
  e.format = &format_;
  e.formatEvent = &formatEvent_;
  return e;
}

}  // namespace binlog
