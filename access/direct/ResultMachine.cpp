/*
 * Drives one text-protocol statement as a machine over bytes, the way LoginMachine drives the
 * login. Start frames the COM_QUERY into out_, and Next is then called again and again: it says
 * write, read more, or hands out columns, whole rows, pieces of a large row, a LOCAL INFILE
 * request, or the end. SendLocalFile answers a file request. packets_ holds the one sequence id
 * that requests and replies share. Results after the first are read and dropped, and then the
 * first result's outcome is returned, so the next statement finds the stream at its start.
 */
#include "access/direct/ResultMachine.h"

#include <stdexcept>

#include "access/MySQLError.h"
#include "access/direct/Framing.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"

namespace db::direct {
namespace {

// A column count must be from 1 to 0xFFFF; anything outside that throws before columns_ reserves
// room.
constexpr uint64_t kMaxColumns = 0xFFFF;
// Our statements yield one result (a CALL a few); a server announcing more than this many is
// broken or hostile, and reading on would never end.
constexpr int kMaxResults = 1000;
// A large statement's copy is not pinned for the connection's life.
constexpr size_t kKeptStatementCapacity = size_t{1} << 20;
// A file's content goes in packets of this size: the server reads each one whole, and takes none
// larger than its max_allowed_packet.
constexpr size_t kLocalFilePacket = size_t{16} << 10;

}  // namespace

void ResultMachine::Start(std::string_view sql, std::string_view localFile) {
  if (state_ != State::kIdle) throw std::logic_error("ResultMachine::Start: a statement is under way");
  std::string command;
  command.reserve(1 + sql.size());
  command.push_back(static_cast<char>(kComQuery));
  command.append(sql);
  out_.clear();
  // Each command starts its sequence at 0, and AppendFramed advances the shared id so the reply is
  // expected with the next one.
  packets_.Sequence() = 0;
  AppendFramed(out_, command, packets_.Sequence());
  state_ = State::kWrite;
  dropping_ = false;
  // Kept until the server asks for it, and matched exactly against the name in that request.
  localFile_.assign(localFile);
}

void ResultMachine::SendLocalFile(std::string_view content) {
  if (state_ != State::kLocalFile) throw std::logic_error("ResultMachine::SendLocalFile: no file was asked for");
  out_.clear();
  // One header per 16 KiB chunk plus the empty end packet and one to spare; for 40000 bytes that
  // is 40000/16384 = 2, plus 2, so 4 headers, and 3 chunks and the end packet are written.
  out_.reserve(content.size() + (content.size() / kLocalFilePacket + 2) * kHeaderSize);
  for (size_t at = 0; at < content.size(); at += kLocalFilePacket)
    AppendFramed(out_, content.substr(at, kLocalFilePacket), packets_.Sequence());
  // Empty content gives only this packet, which the server reads as an empty file.
  AppendFramed(out_, {}, packets_.Sequence());  // the end of the file
  state_ = State::kWrite;
}

ResultMachine::Step ResultMachine::Next(std::string_view& input) {
  for (;;) {
    switch (state_) {
      case State::kIdle:
        throw std::logic_error("ResultMachine::Next: no statement under way");

      case State::kWrite:
        // The bytes handed out stay valid because out_ is changed only when the caller comes back,
        // after writing them.
        state_ = State::kHead;
        return {Step::kWrite, out_};

      case State::kHead: {
        // The request has been written by now, so a large out_ can be freed.
        if (out_.capacity() > kKeptStatementCapacity) std::string().swap(out_);
        const std::optional<std::string_view> p = packets_.NextPayload(input);
        if (!p) return {Step::kRead, {}};
        if (p->empty())
          throw MySQLError(CR_MALFORMED_PACKET,
                           "Malformed packet: expected an OK, an error or a result set, got an empty packet");
        switch (static_cast<uint8_t>((*p)[0])) {
          case kOkHeader:
            ok_ = ParseOk(*p);
            // An OK packet is a whole result; continuing leads to kMoreResults, which decides
            // whether more follow.
            Finish(ok_.statusFlags, Step::kOk);
            continue;
          case kErrHeader: {
            ServerError error = ParseErr(*p);
            // An error in a result after the first ends the chain and concerns no one.
            if (dropping_) return Done();
            // Set back to idle before throwing, so the machine can take a new statement.
            state_ = State::kIdle;
            throw error;
          }
          case kLocalInfileHeader: {
            // A server may ask for any file at any time; only the one our statement named, once.
            const std::string_view name = p->substr(1);
            if (dropping_ || localFile_.empty() || name != localFile_)
              throw MySQLError(CR_MALFORMED_PACKET,
                               "Malformed packet: LOCAL INFILE request for a file this client did not offer");
            // Cleared so that a second request for the same file is refused.
            localFile_.clear();
            state_ = State::kLocalFile;
            return {Step::kLocalFile, {}};
          }
        }
        WireReader r(*p);
        const uint64_t count = r.LenencInt();
        // For example a packet holding only 0x03 announces three columns; the count must fill the
        // packet, as a longer packet would be something other than a result-set head.
        if (!r.AtEnd() || count == 0 || count > kMaxColumns)
          throw MySQLError(CR_MALFORMED_PACKET,
                           "Malformed packet: expected a column count from 1 to " + std::to_string(kMaxColumns) +
                               (r.AtEnd() ? ", got " + std::to_string(count)
                                          : ", got a packet of " + std::to_string(p->size()) + " bytes"));
        columns_.clear();
        columns_.reserve(count);
        columnsLeft_ = count;
        state_ = State::kColumnDefs;
        continue;
      }

      case State::kColumnDefs: {
        const std::optional<std::string_view> p = packets_.NextPayload(input);
        if (!p) return {Step::kRead, {}};
        columns_.push_back(ParseColumnDefinition(*p));
        if (--columnsLeft_ > 0) continue;
        // With deprecated EOF no packet separates the definitions from the rows.
        if (!deprecateEof_) {
          state_ = State::kColumnsEof;
          continue;
        }
        break;  // the head is complete
      }

      case State::kColumnsEof: {
        const std::optional<std::string_view> p = packets_.NextPayload(input);
        if (!p) return {Step::kRead, {}};
        if (!IsResultTerminator(*p))
          throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected an EOF packet after " +
                                                    std::to_string(columns_.size()) + " column definitions");
        // Checked for its layout only; the status flags it carries are not used.
        ParseEof(*p);
        break;  // the head is complete
      }

      case State::kRows: {
        if (!dropping_) {
          // The fast way takes single-packet rows straight from input; when it returns nothing,
          // the checked way below takes over.
          if (const std::optional<std::string_view> p = packets_.NextWholePacket(input)) {
            if (const WholeRow got = OnWholeRow(*p); got != WholeRow::kNone) return RowOrDone(got);
            continue;
          }
        }
        if (!packets_.StartPayload(input)) return {Step::kRead, {}};
        // The first byte of the payload must be seen before the row can be classed, so wait for
        // it.
        if (packets_.PacketLeft() > 0 && input.empty()) return {Step::kRead, {}};
        // -1 stands for a first packet with no bytes, which can be neither an error nor a
        // terminator.
        const int first = packets_.PacketLeft() > 0 ? static_cast<uint8_t>(input[0]) : -1;
        // A row can start with 0xFE too, but then its first packet is a full one.
        const bool ending = first == kErrHeader || (first == kEofHeader && packets_.LastPacket());
        // A single packet of at most kWholeRowLimit bytes is gathered whole and parsed at once;
        // anything larger is streamed value by value through bigRow_.
        const bool small = packets_.LastPacket() && packets_.PacketLeft() <= kWholeRowLimit;
        if (ending || (small && !dropping_)) {
          state_ = State::kWholeRow;
        } else if (dropping_) {
          // Dropped rows too large to gather are skipped piece by piece, so nothing is allocated
          // for them.
          state_ = State::kDropRow;
        } else {
          bigRow_.Start(values_.size());
          pieceFed_ = false;
          state_ = State::kRowPieces;
        }
        continue;
      }

      case State::kWholeRow: {
        const std::optional<std::string_view> p = packets_.NextPayload(input);
        if (!p) return {Step::kRead, {}};
        state_ = State::kRows;
        if (const WholeRow got = OnWholeRow(*p); got != WholeRow::kNone) return RowOrDone(got);
        continue;
      }

      case State::kRowPieces: {
        // One piece is fed and then drained of every value it completes before the next piece is
        // read; pieceFed_ keeps that across the kRead returns.
        if (!pieceFed_) {
          const std::optional<PayloadPiece> piece = packets_.NextPiece(input);
          if (!piece) return {Step::kRead, {}};
          bigRow_.Feed(piece->bytes, piece->last);
          pieceFed_ = true;
        }
        if (const std::optional<ValuePiece> value = bigRow_.Next()) return {Step::kValue, {}, nullptr, *value};
        pieceFed_ = false;
        // When the fed piece is used up but the row is not complete, another piece is read.
        if (!bigRow_.Complete()) continue;
        state_ = State::kRows;
        return {Step::kRowEnd, {}};
      }

      case State::kDropRow: {
        const std::optional<PayloadPiece> piece = packets_.NextPiece(input);
        if (!piece) return {Step::kRead, {}};
        // The row is dropped without looking at its bytes; only the payload's last piece matters.
        if (piece->last) state_ = State::kRows;
        continue;
      }

      case State::kLocalFile:
        // Asked again before SendLocalFile, the machine repeats the request rather than moving on.
        return {Step::kLocalFile, {}};

      case State::kMoreResults:
        if (!(status_ & status::kMoreResultsExist)) return Done();
        // Results after the first (of a CALL) are read and dropped so the next statement finds
        // the stream at its start; a loop, as a server may announce them without end.
        if (results_ >= kMaxResults)
          throw MySQLError(CR_MALFORMED_PACKET, "Protocol error: the server announced more than " +
                                                    std::to_string(kMaxResults) +
                                                    " results for one statement, which should yield one");
        ++results_;
        status_ &= static_cast<uint16_t>(~status::kMoreResultsExist);
        dropping_ = true;
        state_ = State::kHead;
        continue;
    }
    // Here the head of a result set is complete.
    if (dropping_) {
      state_ = State::kRows;
      continue;
    }
    // One slot per column, which ParseTextRow and bigRow_ fill for each row.
    values_.resize(columns_.size());
    state_ = State::kRows;
    return {Step::kColumns, {}};
  }
}

// Classes a payload that came whole: error, terminator or row. For a terminator it returns kNone
// after Finish so that Next goes on to kMoreResults.
ResultMachine::WholeRow ResultMachine::OnWholeRow(std::string_view payload) {
  if (!payload.empty() && static_cast<uint8_t>(payload[0]) == kErrHeader) {
    // An error in a dropped result ends the chain quietly, as in kHead.
    if (dropping_) return WholeRow::kDone;
    ServerError error = ParseErr(payload);
    state_ = State::kIdle;
    throw error;
  }
  if (IsResultTerminator(payload)) {
    Finish(ParseResultTerminator(payload, deprecateEof_), Step::kEnd);
    return WholeRow::kNone;
  }
  if (dropping_) return WholeRow::kNone;
  // The values point into payload, so a row's values last only until Next reads again.
  ParseTextRow(payload, values_.data(), values_.size());
  return WholeRow::kRow;
}

ResultMachine::Step ResultMachine::RowOrDone(WholeRow got) {
  if (got == WholeRow::kDone) return Done();
  return {Step::kRow, {}, values_.data()};
}

// Only the first result sets the outcome and restarts the count; dropped results update just the
// status flags that say whether more follow.
void ResultMachine::Finish(uint16_t status, Step::Kind done) {
  status_ = status;
  if (!dropping_) {
    done_ = done;
    results_ = 1;
  }
  state_ = State::kMoreResults;
}

// Clears dropping_ as well, so the next statement's first result is read and reported.
ResultMachine::Step ResultMachine::Done() {
  state_ = State::kIdle;
  dropping_ = false;
  return {done_, {}};
}

}  // namespace db::direct
