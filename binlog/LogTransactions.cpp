/*
 * Groups the events that an ArchiveReader yields into whole transactions and summarizes what each
 * one changes. TransactionReader::Next uses a fresh TransactionTracker on every call, so it must
 * be called where a transaction boundary lies. Between transactions it skips the file's
 * bookkeeping events and throws ArchiveBreak at any other event it cannot place. It returns as
 * soon as the tracker reports an end. Summarize walks a transaction's stored events and ties each
 * rows event to its table map by table id, so that it can count rows per table.
 */
#include "binlog/LogTransactions.h"

#include <charconv>

#include "binlog/QueryEvent.h"
#include "binlog/RowEvents.h"

namespace binlog {
namespace {

namespace type_more {
constexpr uint8_t kIncident = 26;
constexpr uint8_t kStartEncryption = 164;
}  // namespace type_more

// These are the only event types allowed between transactions without starting or breaking one.
bool BelongsToTheFile(uint8_t t) {
  return t == type::kFormatDescription || t == type::kRotate || t == type::kStop || t == type::kGtidList ||
         t == type::kBinlogCheckpoint || t == type::kHeartbeat;
}

std::string WhyNotRead(const LogEvent& e) {
  const std::string where = e.at.file + ":" + std::to_string(e.at.position);
  if (e.header.type == type_more::kIncident)
    return where + ": the server recorded an incident there (changes it could not write to its log)";
  if (e.header.type == type_more::kStartEncryption)
    return where + ": the log is encrypted from there on, which this program does not read";
  return where + ": an event of type " + std::to_string(e.header.type) +
         " outside any transaction, which this program does not know";
}

}  // namespace

std::string Gtid::Text() const {
  return std::to_string(domain) + "-" + std::to_string(serverId) + "-" + std::to_string(sequence);
}

std::optional<Gtid> ParseGtid(std::string_view text) {
  Gtid g;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  // from_chars fails on no digits or on overflow, so "0-1-" and a domain above 32 bits both give
  // nothing. The last test, p != end, rejects trailing text.
  auto number = [&](auto& out) {
    const auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    return true;
  };
  auto dash = [&] { return p < end && *p++ == '-'; };
  if (!number(g.domain) || !dash() || !number(g.serverId) || !dash() || !number(g.sequence) || p != end)
    return std::nullopt;
  return g;
}

std::optional<LogTransaction> TransactionReader::Next() {
  TransactionTracker tracker;
  std::optional<LogTransaction> t;
  for (;;) {
    const std::optional<LogEvent> e = reader_.Next();
    // When the log ends midway, the transaction gathered so far in t is dropped.
    if (!e) return std::nullopt;
    if (e->at.file != formatFile_ || !formatEvent_) {
      // The format event is copied once per file, so all the transactions of one file share one
      // copy.
      formatEvent_ = std::make_shared<const std::string>(*e->formatEvent);
      formatFile_ = e->at.file;
    }
    const bool inside = tracker.Inside();
    const bool ends = tracker.Take(e->header, e->bytes, e->format->checksumSize);
    // Outside before Take and still outside after means the event stood alone. A query in that
    // position becomes a transaction of its own; anything else that is not a file event breaks the
    // log.
    if (!inside && !tracker.Inside()) {
      // Outside any transaction: the file's own events, or one not known.
      if (BelongsToTheFile(e->header.type)) continue;
      if (e->header.type != type::kQuery) throw ArchiveBreak(e->at, WhyNotRead(*e));
    }
    if (!t) {
      t.emplace();
      t->start = e->at;
      t->formatEvent = formatEvent_;
      t->format = *e->format;
      if (e->header.type == type::kGtid) {
        // Current() is built from three integers of the same widths that ParseGtid reads, so it
        // parses. Without a GTID event first, the gtid stays all zeros.
        t->gtid = *ParseGtid(tracker.Current());
      }
    }
    t->events.emplace_back(e->bytes);
    if (ends) {
      t->stamp = e->header.timestamp;
      // end is where the next event begins: the last event's position plus its size.
      t->end = {e->at.file, e->at.position + e->header.size};
      return t;
    }
  }
}

TransactionSummary Summarize(const LogTransaction& transaction) {
  TransactionSummary s;
  std::map<uint64_t, TableMap> maps;
  const size_t checksum = transaction.format.checksumSize;
  for (const std::string& event : transaction.events) {
    // The event type is byte 4 of the common header.
    const uint8_t t = static_cast<uint8_t>(event[4]);
    try {
      if (t == type::kTableMap) {
        TableMap m = ParseTableMap(event, transaction.format);
        maps[m.tableId] = std::move(m);
      } else if (IsRowsEvent(t)) {
        const RowsEvent r = ParseRowsEvent(event, transaction.format);
        const auto map = maps.find(r.tableId);
        // A rows event whose table map was not seen earlier in this transaction is not counted.
        if (map == maps.end()) continue;
        TableChanges& c = s.tables[map->second.database + "." + map->second.table];
        const std::optional<uint64_t> rows = CountRows(event, transaction.format, map->second);
        std::optional<uint64_t>& count = ChangeOf(t) == RowChange::Insert   ? c.inserted
                                         : ChangeOf(t) == RowChange::Update ? c.updated
                                                                            : c.deleted;
        // Once one event's rows cannot be counted, the total stays unknown: 3 + 2 gives 5, but 5
        // plus an unknown count gives an unknown one.
        count = count && rows ? std::optional<uint64_t>(*count + *rows) : std::nullopt;
      } else if (t == type::kQuery) {
        const QueryEvent q = ParseQueryEvent(event, checksum);
        if (q.statement != "BEGIN" && q.statement != "COMMIT")
          s.statements.push_back((q.database.empty() ? std::string("(none)") : q.database) + ": " + q.statement);
      }
    } catch (const std::exception&) {
      // A summary says what it can read.
    }
  }
  return s;
}

}  // namespace binlog
