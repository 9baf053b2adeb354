// Client-library mode: the Session seam over the MySQL client library (libmariadb).
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "access/Charsets.h"
#include "access/MySQLError.h"
#include "access/PasswordPolicy.h"
#include "access/Session.h"
#include "access/direct/GreetingProbe.h"

namespace db {
namespace {

// The client library counts its time limits in whole seconds: a part of one is one (0 is none).
unsigned WholeSeconds(std::chrono::milliseconds limit) {
  return limit.count() > 0 ? static_cast<unsigned>((limit.count() + 999) / 1000) : 0;
}

[[noreturn]] void ThrowFrom(MYSQL* m) { throw MySQLError(mysql_errno(m), mysql_error(m)); }

// What the library is told about TLS and the login methods. Only a verified certificate makes it
// refuse a plain connection before the login; and once asked for TLS it treats the connection as
// protected even when the server offered none, sending the password itself to a method that asks
// for it. So without verification TLS is asked for only when the server's greeting offers it, a
// required TLS is checked on that greeting before the library is let near the server, and the
// methods that would send the password are left out unless they are sure to encrypt it under a
// key the operator pinned or allowed (never the clear-text ones).
struct LibraryLogin {
  bool askTls = false;
  bool verify = false;
  std::string methods;  // empty: any
};

LibraryLogin PlanLibraryLogin(const ConnectParams& p) {
  if (p.tls.Verifies()) return {true, true, ""};
  LibraryLogin plan;
  plan.askTls = p.tls.mode != TlsMode::kDisabled;
  if (p.tls.Required() || (plan.askTls && p.serverKey.Any())) {
    const bool offered = GreetingOffersTls(p);
    if (!offered && p.tls.Required()) throw TlsNotOffered(p);
    plan.askTls = offered;
  }
  plan.methods = kMethodsSafeWithoutTls;
  if (!plan.askTls && p.serverKey.Any()) plan.methods += ",caching_sha2_password,sha256_password";
  return plan;
}

void SetLoginOptions(MYSQL* m, const ConnectParams& p, const LibraryLogin& plan) {
  const my_bool on = 1;
  if (plan.askTls) mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
  if (plan.verify) {
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (!p.tls.caFile.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, p.tls.caFile.c_str());
  }
  if (!p.serverKey.publicKeyFile.empty()) mysql_optionsv(m, MYSQL_SERVER_PUBLIC_KEY, p.serverKey.publicKeyFile.c_str());
  if (!plan.methods.empty()) mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, plan.methods.c_str());
}

// The library's refusal of a method outside the list, said as the reason it was left out.
bool RefusedByMethodList(MYSQL* m) {
  constexpr unsigned kPluginNotAllowed = 5010;  // the library's CR_PLUGIN_NOT_ALLOWED
  return mysql_errno(m) == kPluginNotAllowed;
}

// Rows are always read with mysql_use_result, also for a buffered result (which copies them
// into a store of its own before returning): the library's buffered reading takes a row with
// fewer values than columns as valid, filling the missing ones from whatever lies beyond the
// packet, while its row-by-row reading refuses such a row.
class LibResultSet final : public ResultSet {
 public:
  LibResultSet(MYSQL* mysql, MYSQL_RES* res, bool* streamingOpen)
      : mysql_(mysql), res_(res), streamingOpen_(streamingOpen) {
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* f = mysql_fetch_fields(res);
    columns_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      ColumnDef c;
      c.name.assign(f[i].name, f[i].name_length);
      c.orgName.assign(f[i].org_name, f[i].org_name_length);
      c.table.assign(f[i].table, f[i].table_length);
      c.orgTable.assign(f[i].org_table, f[i].org_table_length);
      c.db.assign(f[i].db, f[i].db_length);
      c.type = static_cast<uint8_t>(f[i].type);
      c.flags = f[i].flags;
      c.charsetnr = static_cast<uint16_t>(f[i].charsetnr);
      c.length = static_cast<uint32_t>(f[i].length);
      c.decimals = static_cast<uint8_t>(f[i].decimals);
      columns_.push_back(std::move(c));
    }
    values_.resize(n);
  }
  ~LibResultSet() override { Release(); }

  const std::vector<ColumnDef>& Columns() const override { return columns_; }

  const FieldValue* Fetch() override {
    if (!res_) return FetchStored();
    if (!ReadRow()) {
      Release();
      return nullptr;
    }
    return values_.data();
  }

  // Buffered: reads every row into the store and gives the connection back.
  void ReadAll() {
    while (ReadRow()) {
      for (const FieldValue& v : values_) {
        cells_.push_back({store_.size(), v.length, v.isNull});
        store_.append(v.data ? v.data : "", v.length);
      }
      ++rows_;
    }
    Release();
    store_.shrink_to_fit();
    cells_.shrink_to_fit();
  }

 private:
  struct Cell {
    size_t offset;
    size_t length;
    bool isNull;
  };

  bool ReadRow() {
    MYSQL_ROW row = mysql_fetch_row(res_);
    if (!row) {
      if (const unsigned code = mysql_errno(mysql_)) {
        // The library's word for a row whose values do not fit its packet.
        if (code == CR_UNKNOWN_ERROR)
          throw MySQLError(CR_MALFORMED_PACKET,
                           "Malformed row: expected " + std::to_string(values_.size()) +
                               " values (one per column), the client library could not read them (" +
                               mysql_error(mysql_) + ")");
        ThrowFrom(mysql_);
      }
      return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(res_);
    for (size_t i = 0; i < values_.size(); ++i) {
      values_[i].data = row[i];
      values_[i].length = row[i] ? lengths[i] : 0;
      values_[i].isNull = row[i] == nullptr;
    }
    return true;
  }

  const FieldValue* FetchStored() {
    if (next_ == rows_) return nullptr;
    const Cell* cell = cells_.data() + next_ * values_.size();
    for (FieldValue& v : values_) {
      v.data = store_.data() + cell->offset;
      v.length = cell->length;
      v.isNull = cell->isNull;
      ++cell;
    }
    ++next_;
    return values_.data();
  }

  void Release() {
    if (!res_) return;
    mysql_free_result(res_);  // drains the rest of the result
    res_ = nullptr;
    if (streamingOpen_) *streamingOpen_ = false;
  }

  MYSQL* mysql_;
  MYSQL_RES* res_;       // null once every row has been read
  bool* streamingOpen_;  // the session's flag, cleared when the rows have been read
  std::vector<ColumnDef> columns_;
  std::vector<FieldValue> values_;
  std::string store_;  // buffered: the bytes of every value, and each value's place in it
  std::vector<Cell> cells_;
  size_t rows_ = 0;
  size_t next_ = 0;
};

// The file a LOAD DATA LOCAL INFILE of ours offers: the library asks these functions for it,
// instead of opening a file of that name itself. Without a load under way (file null) nothing is
// offered, so a server asking on its own gets nothing.
struct OfferedFile {
  std::string_view name;
  std::string_view content;
  size_t sent = 0;
  bool asked = false;
};

struct LocalFileHandler {
  static int Init(void** handle, const char* name, void* offer) {
    *handle = offer;
    auto* file = static_cast<OfferedFile*>(offer);
    if (!file || file->asked || file->name != name) return 1;
    file->asked = true;
    return 0;
  }
  static int Read(void* handle, char* out, unsigned size) {
    auto* file = static_cast<OfferedFile*>(handle);
    const size_t n = std::min<size_t>(size, file->content.size() - file->sent);
    std::memcpy(out, file->content.data() + file->sent, n);
    file->sent += n;
    return static_cast<int>(n);
  }
  static void End(void*) {}
  static int Error(void* handle, char* message, unsigned size) {
    auto* file = static_cast<OfferedFile*>(handle);
    const bool offered = file && file->asked;
    std::snprintf(message, size, "%s",
                  offered ? "the content could not be sent" : "this client did not offer that file");
    return CR_UNKNOWN_ERROR;
  }
};

class LibSession final : public Session {
 public:
  explicit LibSession(const ConnectParams& p) : mysql_(mysql_init(nullptr)) {
    if (!mysql_) throw MySQLError(CR_UNKNOWN_ERROR, "Out of memory initialising the MySQL client");
    const unsigned connectTimeout = WholeSeconds(p.connectTimeout);
    const unsigned readTimeout = WholeSeconds(p.readTimeout);
    const unsigned protocol = MYSQL_PROTOCOL_TCP;  // also for localhost, so the port counts
    mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(mysql_, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, p.charset.c_str());
    // Set on every session: the library's own handler would read a file of the server's naming.
    mysql_set_local_infile_handler(mysql_, LocalFileHandler::Init, LocalFileHandler::Read, LocalFileHandler::End,
                                   LocalFileHandler::Error, nullptr);
    const unsigned localFiles = p.localFiles ? 1 : 0;
    mysql_options(mysql_, MYSQL_OPT_LOCAL_INFILE, &localFiles);
    try {
      SetLoginOptions(mysql_, p, PlanLibraryLogin(p));
    } catch (...) {
      mysql_close(mysql_);
      throw;
    }
    const char* db = p.database.empty() ? nullptr : p.database.c_str();
    if (!mysql_real_connect(mysql_, p.host.c_str(), p.user.c_str(), p.password.c_str(), db, p.port, nullptr, 0)) {
      MySQLError e(mysql_errno(mysql_), "Can't connect to " + EndpointText(p) + ": " + mysql_error(mysql_));
      if (RefusedByMethodList(mysql_)) e = PasswordWithheld(p, std::string(mysql_error(mysql_)));
      mysql_close(mysql_);
      throw e;
    }
    if (p.tls.Required() && !Tls().Encrypted()) {
      mysql_close(mysql_);
      throw TlsNotOffered(p);
    }
    MY_CHARSET_INFO cs;
    mysql_get_character_set_info(mysql_, &cs);
    charset_ = p.charset;
    maxBytesPerChar_ = cs.mbmaxlen ? cs.mbmaxlen : 1;
  }
  ~LibSession() override { mysql_close(mysql_); }

  std::unique_ptr<ResultSet> Query(std::string_view sql, bool streaming) override {
    if (streamingOpen_)
      throw MySQLError(CR_COMMANDS_OUT_OF_SYNC,
                       "Commands out of sync: a streaming result is still open on this connection");
    if (mysql_real_query(mysql_, sql.data(), sql.size())) ThrowFrom(mysql_);
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (!res) {
      if (mysql_field_count(mysql_) != 0) ThrowFrom(mysql_);
      return nullptr;
    }
    streamingOpen_ = true;
    auto result = std::make_unique<LibResultSet>(mysql_, res, &streamingOpen_);
    if (!streaming) result->ReadAll();
    return result;
  }

  LoadOutcome LoadLocal(std::string_view sql, std::string_view fileName, std::string_view content) override {
    if (streamingOpen_)
      throw MySQLError(CR_COMMANDS_OUT_OF_SYNC,
                       "Commands out of sync: a streaming result is still open on this connection");
    if (fileName.empty()) throw std::invalid_argument("LoadLocal: the file needs a name");
    OfferedFile file{fileName, content};
    mysql_set_local_infile_handler(mysql_, LocalFileHandler::Init, LocalFileHandler::Read, LocalFileHandler::End,
                                   LocalFileHandler::Error, &file);
    const int failed = mysql_real_query(mysql_, sql.data(), sql.size());
    mysql_set_local_infile_handler(mysql_, LocalFileHandler::Init, LocalFileHandler::Read, LocalFileHandler::End,
                                   LocalFileHandler::Error, nullptr);
    if (failed) ThrowFrom(mysql_);
    if (mysql_field_count(mysql_) != 0) {
      if (MYSQL_RES* res = mysql_use_result(mysql_)) mysql_free_result(res);
      throw MySQLError(CR_UNKNOWN_ERROR, "LOAD DATA answered with a result set");
    }
    return {mysql_affected_rows(mysql_), mysql_warning_count(mysql_)};
  }

  std::string ServerVersion() const override { return mysql_get_server_info(mysql_); }
  std::string CharacterSetName() const override { return charset_; }
  unsigned MaxBytesPerChar() const override { return maxBytesPerChar_; }
  bool NoBackslashEscapes() const override {
    unsigned status = 0;
    mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
  }
  std::string ClientVersion() const override { return mysql_get_client_info(); }
  TlsInfo Tls() const override {
    const char* cipher = mysql_get_ssl_cipher(mysql_);
    const char* version = nullptr;
    if (!cipher || mariadb_get_infov(mysql_, MARIADB_CONNECTION_TLS_VERSION, &version) != 0 || !version) return {};
    return {version, cipher};
  }
  // The library keeps the last error until the next call; after one of these the connection
  // is gone or its stream is in an unknown state.
  bool Broken() const override {
    switch (mysql_errno(mysql_)) {
      case CR_SERVER_GONE_ERROR:
      case CR_SERVER_LOST:
      case CR_SSL_CONNECTION_ERROR:
      case CR_MALFORMED_PACKET:
      case CR_NET_PACKET_TOO_LARGE:
      case CR_UNKNOWN_ERROR:
        return true;
      default:
        return false;
    }
  }

 private:
  MYSQL* mysql_;
  std::string charset_;
  unsigned maxBytesPerChar_ = 1;
  bool streamingOpen_ = false;
};

}  // namespace

bool LibraryModeAvailable() { return true; }

std::unique_ptr<Session> OpenLibSession(const ConnectParams& params) { return std::make_unique<LibSession>(params); }

}  // namespace db
