#pragma once
// Reads the capture's archive as one log: from a file and position, event after event, on into
// the next file where the server went on. The log is checked as it is read: every event must
// start where the one before ended, carry a checksum that holds, and a whole file must be as long
// as the index says; a file that is missing, cut or changed, or a gap the capture recorded, ends
// the readable log there (ArchiveBreak). The file being written ends the log at its last whole
// event, however far the index says it is.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/Archive.h"
#include "binlog/Event.h"
#include "binlog/FormatDescription.h"

namespace binlog {

// The archived log does not go on from `at`: what is there is not the server's log.
class ArchiveBreak : public std::runtime_error {
 public:
  ArchiveBreak(Position at, const std::string& why);
  Position at;
};

struct LogEvent {
  Position at;  // where it starts
  EventHeader header;
  std::string_view bytes;  // valid until the next read
  const FormatDescription* format = nullptr;
  const std::string* formatEvent = nullptr;  // its file's format-description event, whole
};

class ArchiveReader {
 public:
  // Reads the index; throws std::runtime_error for an archive without one.
  explicit ArchiveReader(std::string folder);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const std::vector<ArchivedFile>& Files() const { return files_; }
  // Whether the archive holds the file at all.
  bool Holds(const std::string& file) const;
  // Goes to an event's start (or the file's first event at its fixed start). Throws ArchiveBreak
  // when the file is not in the archive or cannot be read.
  void Seek(const Position& from);
  // The next event of the log; nothing at its end. Throws ArchiveBreak where it breaks.
  std::optional<LogEvent> Next();
  // Where the next event starts.
  Position Here() const { return {files_.empty() ? "" : files_[current_].name, at_}; }

 private:
  void Open(size_t index);
  // Reads n bytes into event_ from offset `from`; false at the file's end.
  bool Read(size_t from, size_t n);
  std::optional<LogEvent> EndOfFile();

  std::string folder_;
  std::vector<ArchivedFile> files_;
  size_t current_ = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  uint64_t at_ = 0;
  std::string event_;
  std::string formatEvent_;
  FormatDescription format_;
  std::string rotatesTo_;       // the file the last rotate event named
  bool serverStopped_ = false;  // the file ends with the server's stop: it began a new one at its start
  bool notBegun_ = false;       // the file being received holds no whole format description yet
};

}  // namespace binlog
