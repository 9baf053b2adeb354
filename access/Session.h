#pragma once
// The seam between the access layer's components and the two ways of talking to a server:
// the client library (LibSession) and our own protocol implementation (DirectSession).
// Everything above this header is the same for both modes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// How a connection uses TLS, as the ecosystem's clients name the modes.
enum class TlsMode {
  kDisabled,   // never
  kPreferred,  // when the server offers it (the default)
  kRequired,   // fail when the server does not offer it
};

struct TlsSettings {
  TlsMode mode = TlsMode::kPreferred;
  // Check the server's certificate chain and that it names the host; makes TLS required
  // unless the mode is kDisabled (the settings' readers refuse that pairing).
  bool verifyServer = false;
  std::string caFile;  // PEM file of the trusted CAs; empty: the system's. A CA given verifies.

  bool Verifies() const { return mode != TlsMode::kDisabled && (verifyServer || !caFile.empty()); }
  bool Required() const { return mode == TlsMode::kRequired || Verifies(); }
};

// For a password the server wants to read itself (caching_sha2_password's full authentication)
// on a connection without TLS: it goes encrypted under the server's RSA key, which must then be
// one the operator trusts. Without either setting the login stops before the password is sent.
struct ServerKeySettings {
  std::string publicKeyFile;     // the server's public key (PEM), pinned by the operator
  bool allowFromServer = false;  // take whatever key the server sends (a party on the path may send its own)

  bool Any() const { return !publicKeyFile.empty() || allowFromServer; }
};

// What a connection's encryption is: empty for a plain connection.
struct TlsInfo {
  std::string version;  // e.g. "TLSv1.3"
  std::string cipher;   // e.g. "TLS_AES_256_GCM_SHA384"
  bool Encrypted() const { return !version.empty(); }
};

struct ConnectParams {
  std::string host;  // never empty here: the connection maps "" to "localhost"
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;                             // empty: connect without a default database
  std::string charset;                              // character set name sent at connect, e.g. "utf8mb4"
  std::chrono::milliseconds connectTimeout{15000};  // covers the TCP connect and the whole handshake
  std::chrono::milliseconds readTimeout{600000};    // silence allowed on an established connection; 0: none
  TlsSettings tls;
  ServerKeySettings serverKey;
  // Tell the server this client may send a file's content for LOAD DATA LOCAL INFILE. It is sent
  // only for the client's own statement (Session::LoadLocal); every other request is refused.
  bool localFiles = false;
};

// "host:port" ("[::1]:3306" for an IPv6 address), for messages about the connection.
inline std::string EndpointText(const ConnectParams& params) {
  const bool v6 = params.host.find(':') != std::string::npos;
  return (v6 ? "[" + params.host + "]" : params.host) + ":" + std::to_string(params.port);
}

// One column definition of a result, as the server sent it.
struct ColumnDef {
  std::string name;
  std::string orgName;
  std::string table;
  std::string orgTable;
  std::string db;
  uint8_t type = 0;        // protocol type code (MYSQL_TYPE_*)
  uint32_t flags = 0;      // column flags (NOT_NULL 1, BINARY 128, ENUM 256, SET 2048, ...)
  uint16_t charsetnr = 0;  // collation number; 63 = binary
  uint32_t length = 0;     // column length in bytes of the result's character set
  uint8_t decimals = 0;
};

// A value of the current row: a view of its exact bytes (embedded zero bytes included).
struct FieldValue {
  const char* data = nullptr;
  size_t length = 0;
  bool isNull = true;
  std::string_view Bytes() const { return {data, length}; }
};

// An open result. Rows come one at a time; the values of a row stay valid until the next
// Fetch() or the result's destruction.
class ResultSet {
 public:
  virtual ~ResultSet() = default;
  virtual const std::vector<ColumnDef>& Columns() const = 0;
  // Moves to the next row and returns its values (Columns().size() of them), or nullptr at
  // the end. Throws MySQLError when the server or the connection fails mid-result.
  virtual const FieldValue* Fetch() = 0;

  // For a streaming result: a value of a large row that is not worth holding in memory may wait
  // in a scratch file made in folder (empty: the system's folder for temporary files) while its
  // row is current. Fetch() then gives it without data (data null, length its size in bytes),
  // and ReadSpooled reads it. Only the direct mode has rows in pieces; the client library hands
  // every row whole, and its results ignore this.
  virtual void SpoolLargeValues(const std::string& folder) { (void)folder; }
  // Reads up to size bytes of the current row's spooled value of column, from position at in the
  // value; fewer only at its end. Throws MySQLError when the scratch file fails.
  virtual size_t ReadSpooled(size_t column, uint64_t at, char* out, size_t size) {
    (void)column, (void)at, (void)out, (void)size;
    throw std::logic_error("ReadSpooled: this result spools no values");
  }
};

// What the server reports for a LOAD DATA statement.
struct LoadOutcome {
  uint64_t rows = 0;      // inserted
  unsigned warnings = 0;  // under LOCAL, refused rows and changed values are warnings
};

// A live connection to a server. Not thread-safe; one statement at a time: while a streaming
// result is open, any other call throws MySQLError(CR_COMMANDS_OUT_OF_SYNC).
class Session {
 public:
  virtual ~Session() = default;
  // Runs one statement. For a statement with a result set returns it: streaming (rows read
  // from the network as Fetch() is called, nothing kept) or buffered (all rows read first).
  // For a statement without one returns nullptr.
  virtual std::unique_ptr<ResultSet> Query(std::string_view sql, bool streaming) = 0;
  // Runs a LOAD DATA LOCAL INFILE statement (sql) of a connection opened with localFiles and
  // answers the server's request for fileName, and only for that name, with content. A request
  // for any other file fails the statement and sends nothing.
  virtual LoadOutcome LoadLocal(std::string_view sql, std::string_view fileName, std::string_view content) = 0;
  // Server version as the client library reports it (e.g. "10.11.19-MariaDB-0+deb12u1",
  // without the "5.5.5-" prefix of the handshake).
  virtual std::string ServerVersion() const = 0;
  // The character set in use on the connection (e.g. "utf8mb4").
  virtual std::string CharacterSetName() const = 0;
  // Maximum bytes per character of that character set.
  virtual unsigned MaxBytesPerChar() const = 0;
  // The server's last status says string literals take no backslash escapes.
  virtual bool NoBackslashEscapes() const = 0;
  // Client library version text (for script headers).
  virtual std::string ClientVersion() const = 0;
  // The connection failed (lost, timed out, malformed data): nothing more can be sent on it.
  virtual bool Broken() const = 0;
  // The connection's TLS version and cipher; empty for a plain connection.
  virtual TlsInfo Tls() const = 0;
};

// Both throw MySQLError when the connection cannot be made; its message begins with
// "Can't connect to host:port: " and goes on with the reason (the server's own message for a
// refused login).
std::unique_ptr<Session> OpenLibSession(const ConnectParams& params);
std::unique_ptr<Session> OpenDirectSession(const ConnectParams& params);

// Whether this build has the client library mode. Builds without it (Windows: the client library
// is not built for it) use the direct protocol for every connection, and OpenLibSession throws.
bool LibraryModeAvailable();

}  // namespace db
