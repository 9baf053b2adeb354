#pragma once
// The capture's archive folder: the server's binary-log files under the server's own names,
// the one being written under "<name>.parcial" until the server moves on to the next, and a
// small index (indice.json) of what each file holds. Only whole transactions count: the capture
// resumes after the last one, and a file's bytes past it are cut when it resumes.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/BackgroundSync.h"
#include "binlog/Event.h"
#include "platform/FileCalls.h"

namespace binlog {

inline constexpr const char* kIndexName = "indice.json";
inline constexpr const char* kPartialSuffix = ".parcial";

struct ArchivedFile {
  std::string name;    // the server's file name
  uint64_t bytes = 0;  // of whole transactions
  std::string lastGtid;
  std::time_t firstEvent = 0, lastEvent = 0;
  bool whole = false;    // the server moved on to the next file; this one is complete
  std::string gapAfter;  // why the archive does not go on from this file's end (a purged log)
};

struct Position {
  std::string file;
  uint64_t position = 0;
};

class Archive {
 public:
  // Reads the index and the file being written (cut back to its last whole transaction);
  // throws std::runtime_error naming the file for an archive it cannot read.
  explicit Archive(std::string folder);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Where the stream must go on: after the last whole transaction. Nothing for an empty archive,
  // or one whose last file is followed by a gap.
  std::optional<Position> ResumePoint() const;
  // The server id the archive's capture registers with: chosen at random when the archive is
  // made, so that no other replica has it, and kept in the index.
  uint32_t ServerId();
  const std::vector<ArchivedFile>& Files() const { return files_; }

  // Writes one event of the stream; checksumSize as the server's binlog_checksum says (4 or 0).
  // Throws std::runtime_error when the event does not continue the file where it stands.
  void Take(std::string_view event, size_t checksumSize);
  // Hands the written whole transactions to the disk, on a thread of its own (the index too,
  // now and then); does not wait. Throws when an earlier sync failed.
  void Sync();
  // Waits until every whole transaction written is on the disk, and writes the index.
  void Flush();
  // How far the archive is on the disk: the last file and its bytes synced.
  std::optional<Position> DurablePoint();
  // Drops what follows the last whole transaction, for a stream that starts again after it.
  void Rewind();
  // The archive cannot go on from its end (the server no longer has the log that follows):
  // said in the index; the next file is taken from its start.
  void MarkGap(const std::string& why);
  // Deletes whole files whose names the server gave before `file`'s (same base name, a lower
  // number), and returns their names.
  std::vector<std::string> DeleteBefore(const std::string& file);

  const std::string& Folder() const { return folder_; }
  // What the last written event's time was; 0 before any.
  std::time_t LastEventTime() const { return lastEventTime_; }

 private:
  void Start(const std::string& name);
  void Finish();
  void WriteIndex();
  std::string PathOf(const ArchivedFile& f) const;

  std::string folder_;
  std::vector<ArchivedFile> files_;
  uint32_t serverId_ = 0;
  std::optional<platform::files::OutputFile> out_;  // the last of files_, while it is written
  uint64_t size_ = 0;                               // of that file, whole transactions or not
  uint64_t durable_ = 0;                            // of that file, known to be on the disk
  BackgroundSync sync_;                             // after out_: it stops before out_ closes
  TransactionTracker tracker_;
  std::time_t lastEventTime_ = 0;
  std::time_t indexWritten_ = 0;
  bool dirty_ = false;        // whole transactions not yet handed to the sync
  bool indexBehind_ = false;  // the index does not show them yet
};

// The archive's index as it stands on the disk (the open file's size in it may lag behind);
// empty when there is none. Throws std::runtime_error naming the file for one it cannot read.
std::vector<ArchivedFile> ReadArchiveIndex(const std::string& folder, uint32_t* serverId = nullptr);
// Where an archived file lies: under its name when whole, with kPartialSuffix while written.
std::string ArchivedFilePath(const std::string& folder, const ArchivedFile& file);

// Scans a file of events from its start: where its last whole transaction ends, its last GTID
// and the times of its first and last events. Stops at a cut-off event.
ArchivedFile ScanFile(const std::string& path, const std::string& name);

}  // namespace binlog
