#pragma once
// The archived log as whole transactions: each from its GTID event to the event that commits it,
// with the time its commit was stamped (the server's whole seconds) and where it lies. A
// transaction the log ends in the middle of is not one; an event that belongs to no transaction
// and is not one of the file's own (format, rotation, GTID list, checkpoint) ends the log there.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binlog/ArchiveReader.h"
#include "binlog/FormatDescription.h"

namespace binlog {

struct Gtid {
  uint32_t domain = 0, serverId = 0;
  uint64_t sequence = 0;
  std::string Text() const;  // "0-1-7090"
  bool operator==(const Gtid&) const = default;
};

// "0-1-7090"; nothing for a text of another form.
std::optional<Gtid> ParseGtid(std::string_view text);

struct LogTransaction {
  Gtid gtid;
  Position start, end;    // its first event, and where the next begins
  std::time_t stamp = 0;  // of its last event: when it committed, to the second
  std::vector<std::string> events;
  std::shared_ptr<const std::string> formatEvent;  // of its file
  FormatDescription format;
};

class TransactionReader {
 public:
  // Reads from where `reader` stands.
  explicit TransactionReader(ArchiveReader& reader) : reader_(reader) {}
  // The next whole transaction; nothing at the log's end. Throws ArchiveBreak where the log breaks.
  std::optional<LogTransaction> Next();

 private:
  ArchiveReader& reader_;
  std::shared_ptr<const std::string> formatEvent_;
  std::string formatFile_;
};

// What a transaction changes, for a person: per table ("db.table") the rows written, changed and
// deleted (nothing when an event's rows could not be counted), and its statements.
struct TableChanges {
  std::optional<uint64_t> inserted = 0, updated = 0, deleted = 0;
};
struct TransactionSummary {
  std::map<std::string, TableChanges> tables;
  std::vector<std::string> statements;  // "db: text" of its Query events other than BEGIN and COMMIT
};
TransactionSummary Summarize(const LogTransaction& transaction);

}  // namespace binlog
