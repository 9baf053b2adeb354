#pragma once
// One statement's conversation as a machine over bytes: the query written, the response read
// up to its columns, the rows (a large one value piece by value piece), the results that may
// follow read and dropped. It says what to do next and never touches a socket; DirectSession
// drives it over a connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/Session.h"
#include "access/direct/Messages.h"
#include "access/direct/PacketReader.h"
#include "access/direct/TextRowReader.h"

namespace db::direct {

// A row whose payload is larger than this comes value piece by value piece; a smaller one whole.
inline constexpr size_t kWholeRowLimit = size_t{64} << 10;

class ResultMachine {
 public:
  struct Step {
    enum Kind {
      kRead,       // more bytes from the server are needed
      kWrite,      // send bytes (the framed statement), then ask again
      kOk,         // the statement is done and had no result set (Status() is its status)
      kColumns,    // the result set's columns are read: Columns()
      kRow,        // a whole row: one value per column, valid until the next call
      kValue,      // a piece of a value of a large row
      kRowEnd,     // the large row's values are complete
      kEnd,        // the rows are done (Status() is the status that ended them)
      kLocalFile,  // the server asks for the file the statement named: SendLocalFile
    };
    Kind kind;
    std::string_view bytes;           // kWrite: valid until the next call
    const FieldValue* row = nullptr;  // kRow
    ValuePiece value{};               // kValue: its bytes valid until the next call
  };

  explicit ResultMachine(bool deprecateEof) : deprecateEof_(deprecateEof) {}

  // Begins a statement: the next step writes it. localFile: the name of the file its LOAD DATA
  // LOCAL INFILE names, whose request the machine lets through once; a request for any other
  // name, or after any other statement, breaks the conversation (MySQLError), nothing sent.
  void Start(std::string_view sql, std::string_view localFile = {});
  // After kLocalFile: the file's content, then its end; the next steps write them and read the
  // statement's OK or error.
  void SendLocalFile(std::string_view content);
  // The next step, taking from the front of input what it uses. Throws ServerError for the
  // server's error (the conversation is then over and the connection usable) and MySQLError for
  // a reply that breaks the protocol (the connection cannot be trusted any more).
  Step Next(std::string_view& input);

  const std::vector<ColumnDef>& Columns() const { return columns_; }
  std::vector<ColumnDef> TakeColumns() { return std::move(columns_); }
  uint16_t Status() const { return status_; }
  // The OK that ended the last statement without a result set.
  const OkPacket& Ok() const { return ok_; }
  // No statement under way.
  bool Idle() const { return state_ == State::kIdle; }

 private:
  enum class State {
    kIdle,
    kWrite,
    kHead,         // the first packet of a response: OK, error or a column count
    kColumnDefs,   // columnsLeft_ definitions to come
    kColumnsEof,   // the EOF after them (without DEPRECATE_EOF)
    kRows,         // at the start of a row or of the terminator
    kWholeRow,     // a row (or the terminator, or an error) read whole
    kRowPieces,    // within a large row
    kDropRow,      // within a row of a result after the first
    kMoreResults,  // the status announces one more result or not
    kLocalFile,    // waiting for the content the server asked for
  };

  // The response's head was OK, or the rows' terminator came: its status, then the results
  // the status announces, then the step `done`.
  void Finish(uint16_t status, Step::Kind done);
  Step Done();
  // A row read whole, or what stands in its place: the rows' end (then the results after them:
  // kNone) or the server's error (thrown, or the end of a dropped result: kDone).
  enum class WholeRow { kNone, kRow, kDone };
  WholeRow OnWholeRow(std::string_view payload);
  Step RowOrDone(WholeRow got);

  bool deprecateEof_;
  State state_ = State::kIdle;
  PacketReader packets_;
  std::string out_;
  std::vector<ColumnDef> columns_;
  uint64_t columnsLeft_ = 0;
  std::vector<FieldValue> values_;
  TextRowReader bigRow_;
  bool pieceFed_ = false;
  uint16_t status_ = 0;
  OkPacket ok_;
  std::string localFile_;  // the file the statement under way may be asked for
  bool dropping_ = false;  // reading the results after the first, to drop them
  int results_ = 0;
  Step::Kind done_ = Step::kEnd;
};

}  // namespace db::direct
