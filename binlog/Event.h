#pragma once
// The parts of MariaDB's binary-log events the capture reads: the common header, the target of
// a rotation, the GTID a transaction starts with, and whether an event ends a transaction.
// https://mariadb.com/kb/en/2-binlog-event-header/
#include <cstdint>
#include <string>
#include <string_view>

namespace binlog {

inline constexpr size_t kEventHeaderSize = 19;
// The four bytes every binary-log file starts with.
inline constexpr std::string_view kFileMagic{
    "\xfe"
    "bin",
    4};
inline constexpr uint32_t kFirstEventPosition = 4;

// https://mariadb.com/kb/en/2-binlog-event-header/#event-type
namespace type {
inline constexpr uint8_t kQuery = 2;
inline constexpr uint8_t kStop = 3;
inline constexpr uint8_t kRotate = 4;
inline constexpr uint8_t kFormatDescription = 15;
inline constexpr uint8_t kXid = 16;
inline constexpr uint8_t kHeartbeat = 27;
inline constexpr uint8_t kXaPrepare = 38;
inline constexpr uint8_t kGtid = 162;
}  // namespace type

// An event the server made up for the stream (a rotation to the file it starts in); never in a file.
inline constexpr uint16_t kArtificialFlag = 0x20;

struct EventHeader {
  uint32_t timestamp = 0;
  uint8_t type = 0;
  uint32_t serverId = 0;
  uint32_t size = 0;          // of the whole event, header and checksum included
  uint32_t nextPosition = 0;  // where the next event starts in the file; 0 in made-up events
  uint16_t flags = 0;

  bool Artificial() const { return (flags & kArtificialFlag) != 0 || nextPosition == 0; }
  // Where this event starts in its file.
  uint32_t Position() const { return nextPosition - size; }
};

// Throws std::runtime_error for fewer than kEventHeaderSize bytes or a size that disagrees with
// the bytes given.
EventHeader ParseEventHeader(std::string_view event);

struct Rotation {
  std::string file;
  uint64_t position = 0;
};

// https://mariadb.com/kb/en/rotate_event/ ; checksumSize: 4 with CRC32 checksums, else 0.
Rotation ParseRotation(std::string_view event, size_t checksumSize);

// Follows the events of a stream and says where a transaction ends, so that the capture syncs
// and resumes only at whole transactions.
// https://mariadb.com/kb/en/gtid_event/ , https://mariadb.com/kb/en/query_event/
class TransactionTracker {
 public:
  // Takes the next event written to the file; returns true when, after it, no transaction is
  // open (the event ended one, or stood outside any).
  bool Take(const EventHeader& header, std::string_view event, size_t checksumSize);
  bool Inside() const { return inside_; }
  // The last transaction's GTID, "domain-server-sequence"; empty before the first.
  const std::string& LastGtid() const { return lastGtid_; }
  // The GTID of the transaction open now (or last opened).
  const std::string& Current() const { return current_; }
  void Reset() { inside_ = standalone_ = false; }

 private:
  bool inside_ = false;
  bool standalone_ = false;  // a GTID without BEGIN: its one statement ends the transaction
  std::string current_, lastGtid_;
};

}  // namespace binlog
