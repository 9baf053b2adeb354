// Session and ResultSet over our own protocol implementation: drivers of the result machine
// over a connection.
#include "access/direct/DirectSession.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "access/Charsets.h"
#include "access/MySQLError.h"
#include "access/RowStore.h"
#include "access/Session.h"
#include "access/direct/Connection.h"
#include "access/direct/LargeRow.h"
#include "access/direct/Login.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "access/direct/ResultMachine.h"

namespace db {
namespace direct {
namespace {

constexpr std::string_view kClientVersion = "tarvix-direct 1.0";

using Step = ResultMachine::Step;

class DirectSession : public Session {
 public:
  DirectSession(Connection conn, const LoginResult& login, std::string charset, unsigned maxBytesPerChar,
                std::chrono::milliseconds readTimeout)
      : conn_(std::move(conn)),
        version_(login.serverVersion),
        charset_(std::move(charset)),
        maxBytesPerChar_(maxBytesPerChar),
        machine_(login.clientFlags & cap::kDeprecateEof),
        status_(login.statusFlags) {
    conn_.LimitSilence(readTimeout);
  }

  ~DirectSession() override {
    if (conn_.Broken()) return;
    try {
      conn_.StartCommand();
      conn_.WritePacket(std::string(1, static_cast<char>(kComQuit)));
    } catch (...) {
      // The server drops the connection either way.
    }
  }

  std::unique_ptr<ResultSet> Query(std::string_view sql, bool streaming) override;
  LoadOutcome LoadLocal(std::string_view sql, std::string_view fileName, std::string_view content) override;
  std::string ServerVersion() const override { return version_; }
  std::string CharacterSetName() const override { return charset_; }
  unsigned MaxBytesPerChar() const override { return maxBytesPerChar_; }
  bool NoBackslashEscapes() const override { return status_ & status::kNoBackslashEscapes; }
  std::string ClientVersion() const override { return std::string(kClientVersion); }
  bool Broken() const override { return conn_.Broken(); }
  TlsInfo Tls() const override { return conn_.NegotiatedTls(); }

  // The result's next step: a row, a piece of a large one, or its end (the status taken).
  Step NextOfRows() {
    const Step step = conn_.Drive(machine_);
    if (step.kind == Step::kEnd) status_ = machine_.Status();
    return step;
  }
  void FinishStreaming() { streamOpen_ = false; }
  bool Usable() const { return !conn_.Broken(); }
  size_t ColumnCount() const { return machine_.Columns().size(); }

 private:
  Connection conn_;
  std::string version_;
  std::string charset_;
  unsigned maxBytesPerChar_;
  ResultMachine machine_;
  uint16_t status_;
  bool streamOpen_ = false;
};

// Reads through its session, which must outlive it (as with the client library's results).
class DirectResultSet : public ResultSet {
 public:
  DirectResultSet(DirectSession& session, std::vector<ColumnDef> columns, bool streaming)
      : session_(session),
        columns_(std::move(columns)),
        values_(columns_.size()),
        streaming_(streaming),
        rows_(columns_.size()),
        largeRow_(columns_.size()) {}

  ~DirectResultSet() override {
    if (!streaming_ || done_) return;
    // Leaves the connection ready for the next statement.
    try {
      if (session_.Usable())
        while (session_.NextOfRows().kind != Step::kEnd) {}
    } catch (...) {}
    session_.FinishStreaming();
  }

  const std::vector<ColumnDef>& Columns() const override { return columns_; }

  const FieldValue* Fetch() override {
    if (done_) return nullptr;
    if (streaming_) {
      try {
        const FieldValue* row = NextRow();
        if (!row) finish();
        return row;
      } catch (...) {
        finish();
        throw;
      }
    }
    if (next_ == rows_.RowCount()) {
      done_ = true;
      return nullptr;
    }
    rows_.Row(next_++, values_.data());
    return values_.data();
  }

  void SpoolLargeValues(const std::string& folder) override {
    if (streaming_) largeRow_.SpoolTo(folder);
  }
  size_t ReadSpooled(size_t column, uint64_t at, char* out, size_t size) override {
    return largeRow_.ReadSpooled(column, at, out, size);
  }

  // Buffered mode: all rows read first.
  void ReadAll() {
    while (const FieldValue* row = NextRow()) rows_.Append(row);
    rows_.ShrinkToFit();
  }

 private:
  // The next row whole (a large one gathered from its pieces), or nullptr at the end.
  const FieldValue* NextRow() {
    for (;;) {
      const Step step = session_.NextOfRows();
      switch (step.kind) {
        case Step::kRow:
          return step.row;
        case Step::kValue:
          try {
            largeRow_.Add(step.value);
          } catch (const MySQLError&) {
            // The scratch file failed, not the connection: the rest is read and dropped, so
            // that the connection takes the next statement.
            while (session_.NextOfRows().kind != Step::kEnd) {}
            throw;
          }
          break;
        case Step::kRowEnd:
          largeRow_.Row(values_.data());
          return values_.data();
        default:
          return nullptr;
      }
    }
  }

  void finish() {
    done_ = true;
    session_.FinishStreaming();
  }

  DirectSession& session_;
  std::vector<ColumnDef> columns_;
  std::vector<FieldValue> values_;
  bool streaming_;
  bool done_ = false;
  RowStore rows_;      // buffered mode
  LargeRow largeRow_;  // a row that came in pieces
  size_t next_ = 0;
};

std::unique_ptr<ResultSet> DirectSession::Query(std::string_view sql, bool streaming) {
  if (streamOpen_) throw MySQLError(CR_COMMANDS_OUT_OF_SYNC, "Commands out of sync; you can't run this command now");
  conn_.ThrowIfBroken();
  machine_.Start(sql);
  const Step head = conn_.Drive(machine_);
  if (head.kind == Step::kOk) {
    status_ = machine_.Status();
    return nullptr;
  }
  auto result = std::make_unique<DirectResultSet>(*this, machine_.TakeColumns(), streaming);
  if (streaming)
    streamOpen_ = true;
  else
    result->ReadAll();
  return result;
}

LoadOutcome DirectSession::LoadLocal(std::string_view sql, std::string_view fileName, std::string_view content) {
  if (streamOpen_) throw MySQLError(CR_COMMANDS_OUT_OF_SYNC, "Commands out of sync; you can't run this command now");
  if (fileName.empty()) throw std::invalid_argument("LoadLocal: the file needs a name");
  conn_.ThrowIfBroken();
  machine_.Start(sql, fileName);
  Step step = conn_.Drive(machine_);
  if (step.kind == Step::kLocalFile) {
    machine_.SendLocalFile(content);
    step = conn_.Drive(machine_);
  }
  if (step.kind != Step::kOk) {
    // A result set: the statement was no LOAD DATA. Its rows are read and dropped.
    while (NextOfRows().kind != Step::kEnd) {}
    throw MySQLError(CR_UNKNOWN_ERROR, "LOAD DATA answered with a result set");
  }
  status_ = machine_.Status();
  return {machine_.Ok().affectedRows, machine_.Ok().warnings};
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The collation the login asks for: the character set's default, which must fit its one byte.
uint8_t CollationOf(const ConnectParams& params, unsigned* maxBytesPerChar = nullptr) {
  const std::optional<CharsetInfo> charset = FindCharset(params.charset);
  if (!charset || charset->defaultCollation > 0xFF)
    throw MySQLError(kCantReadCharset, "Can't initialize character set '" + params.charset + "'");
  if (maxBytesPerChar) *maxBytesPerChar = charset->maxBytesPerChar;
  return static_cast<uint8_t>(charset->defaultCollation);
}

}  // namespace

std::unique_ptr<Session> OpenDirectSession(Connection conn, const ConnectParams& params) {
  unsigned maxBytesPerChar = 0;
  const uint8_t collation = CollationOf(params, &maxBytesPerChar);
  try {
    const LoginResult login = Login(conn, params, collation);
    return std::make_unique<DirectSession>(std::move(conn), login, Lower(params.charset), maxBytesPerChar,
                                           params.readTimeout);
  } catch (const MySQLError& e) {
    throw MySQLError(e.Code(), "Can't connect to " + EndpointText(params) + ": " + e.what());
  }
}

}  // namespace direct

std::unique_ptr<Session> OpenDirectSession(const ConnectParams& params) {
  using namespace direct;
  CollationOf(params);  // an unknown character set fails before anything goes to the network
  const auto deadline = ConnectDeadline(params.connectTimeout);
  std::unique_ptr<Socket> socket;
  try {
    socket = std::make_unique<Socket>(Socket::Connect(params.host, params.port, deadline));
  } catch (const MySQLError& e) {
    throw MySQLError(e.Code(), "Can't connect to " + EndpointText(params) + ": " + e.what());
  }
  Connection conn(std::move(socket));
  conn.LimitToDeadline(deadline, params.connectTimeout);
  return direct::OpenDirectSession(std::move(conn), params);
}

}  // namespace db
