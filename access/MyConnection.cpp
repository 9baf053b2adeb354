/*
 * Opens and closes one MySQL session and answers the catalogue questions asked of it. Open refuses
 * negative time-outs and unreadable CA or public-key files before any network use, fills
 * ConnectParams with defaults, opens a direct or client-library session, then asks the server's
 * sql_mode whether backslashes escape. Clients registered with AddClient hear ConnectionClosing
 * before the session is dropped and ConnectionDestroyed when the object goes. ConnectCounted and
 * ReleaseCounted keep a use count, but only the counted connect opens anything, and nothing here
 * closes on release.
 */
#include "access/MyConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "access/MySQLError.h"
#include "platform/AsciiText.h"
#include "platform/NativePath.h"

namespace db {

std::string CharsetToUse(const TMyConnectionOptions& options) {
  // UseUnicode overrides any Charset: with Charset "Latin1" the result is "latin1" only while
  // UseUnicode is false.
  if (options.UseUnicode || options.Charset.empty()) return "utf8mb4";
  return platform::LowerCaseAscii(options.Charset);
}

TMyConnection::~TMyConnection() {
  // Close runs first, so every client hears ConnectionClosing before ConnectionDestroyed.
  Close();
  // Copy first: a client may remove itself while hearing of it.
  const std::vector<TConnectionClient*> clients = clients_;
  for (TConnectionClient* c : clients) c->ConnectionDestroyed(*this);
}

void TMyConnection::Open() {
  if (Connected()) return;
  // Both values are checked before connecting; when both are negative the message quotes
  // ConnectionTimeout.
  if (ConnectionTimeout < 0 || ReadTimeout < 0)
    throw MySQLError(CR_UNKNOWN_ERROR, "Time-outs must be 0 (no limit) or a number of seconds, not " +
                                           std::to_string(ConnectionTimeout < 0 ? ConnectionTimeout : ReadTimeout));
  ConnectParams p;
  p.host = Server.empty() ? "localhost" : Server;
  p.port = Port == 0 ? 3306 : Port;
  p.user = Username;
  p.password = Password;
  p.database = Database;
  p.charset = CharsetToUse(Options);
  p.connectTimeout = std::chrono::seconds(ConnectionTimeout);
  p.readTimeout = std::chrono::seconds(ReadTimeout);
  p.tls = Options.Tls;
  p.serverKey = Options.ServerKey;
  p.localFiles = Options.LocalFiles;
  // Both modes word a missing CA file alike, before anything goes to the network.
  if (p.tls.Verifies() && !p.tls.caFile.empty() && !std::ifstream(platform::NativePath(p.tls.caFile)))
    throw MySQLError(CR_SSL_CONNECTION_ERROR, "Can't connect to " + EndpointText(p) + ": cannot read the CA file '" +
                                                  p.tls.caFile + "': " + std::strerror(errno));
  // Only a named key file is checked; errno from the failed open supplies the reason in the
  // message.
  if (!p.serverKey.publicKeyFile.empty() && !std::ifstream(platform::NativePath(p.serverKey.publicKeyFile)))
    throw MySQLError(CR_AUTH_PLUGIN_ERR, "Can't connect to " + EndpointText(p) +
                                             ": cannot read the server's public key file '" +
                                             p.serverKey.publicKeyFile + "': " + std::strerror(errno));
  const bool direct = UsesDirectProtocol();
  // Where the build has no client library UsesDirectProtocol is already true, so OpenLibSession
  // runs only when Options.Direct is false and the library exists.
  std::unique_ptr<Session> session = direct ? OpenDirectSession(p) : OpenLibSession(p);
  auto icon = std::make_unique<TMySQLConnection>(std::move(session));
  icon->FUsedCharset = p.charset;
  iconnection_ = std::move(icon);
  // iconnection_ is set before this step because UpdateNeedBackslashes reads it; on failure it is
  // reset, so Connected() stays false and no half-open session is kept.
  try {
    UpdateNeedBackslashes();
  } catch (...) {
    iconnection_.reset();
    throw;
  }
}

void TMyConnection::Close() {
  if (!Connected()) return;
  const std::vector<TConnectionClient*> clients = clients_;
  // The loop runs over a copy because a client may call RemoveClient while it is being told;
  // clients close their datasets while the session still exists.
  for (TConnectionClient* c : clients) c->ConnectionClosing(*this);
  iconnection_.reset();
}

bool TMyConnection::Broken() const { return iconnection_ && iconnection_->session().Broken(); }

void TMyConnection::ConnectCounted() {
  // The count rises before Open and falls back if Open throws, so a failed connect leaves the
  // count unchanged.
  ++useCount_;
  if (!Connected()) {
    try {
      Open();
    } catch (...) {
      --useCount_;
      throw;
    }
  }
}

void TMyConnection::ReleaseCounted() {
  // Extra releases are ignored, and the connection stays open whatever the count.
  if (useCount_ > 0) --useCount_;
}

void TMyConnection::SetCheckBackslashes(bool value) {
  checkBackslashes_ = value;
  // When closed, the flag is applied at the next Open instead.
  if (Connected()) UpdateNeedBackslashes();
}

void TMyConnection::UpdateNeedBackslashes() {
  // With checking off the server is not asked and backslashes are assumed to escape.
  if (!checkBackslashes_) {
    iconnection_->FNeedBackslashes = true;
    return;
  }
  auto result = iconnection_->session().Query("SELECT @@session.sql_mode", false);
  std::string mode;
  if (result)
    if (const FieldValue* row = result->Fetch(); row && !row[0].isNull) mode = row[0].Bytes();
  // For example, sql_mode "ansi,no_backslash_escapes" contains the flag once uppercased, giving
  // false; no row or a NULL value leaves mode empty, giving true.
  iconnection_->FNeedBackslashes = platform::UpperCaseAscii(mode).find("NO_BACKSLASH_ESCAPES") == std::string::npos;
}

TMySQLConnection& TMyConnection::GetIConnection() {
  if (!Connected()) throw MySQLError(CR_SERVER_GONE_ERROR, "Connection is not opened");
  return *iconnection_;
}

std::string TMyConnection::ServerVersion() { return GetIConnection().session().ServerVersion(); }

TlsInfo TMyConnection::Encryption() const { return Connected() ? iconnection_->session().Tls() : TlsInfo{}; }

int TMyConnection::ServerMajorVersion() {
  const std::string v = ServerVersion();
  int major = 0;
  // Only leading digits count: "8.0.36" gives 8, "10.11.6-MariaDB" gives 10, and a version not
  // starting with a digit gives 0.
  for (char c : v) {
    if (c < '0' || c > '9') break;
    major = major * 10 + (c - '0');
  }
  return major;
}

std::vector<std::string> TMyConnection::GetTableNames() {
  std::vector<std::string> names;
  // The name is the first column of each row; a statement with no result set gives an empty list.
  auto result = GetIConnection().session().Query("SHOW FULL TABLES", false);
  if (!result) return names;
  while (const FieldValue* row = result->Fetch()) names.emplace_back(row[0].Bytes());
  return names;
}

// The result is held only so it is destroyed at once; errors from Query propagate.
void TMyConnection::ExecSQL(std::string_view sql) { auto result = GetIConnection().session().Query(sql, false); }

void TMyConnection::AddClient(TConnectionClient* client) {
  // A client already present is not added again, so it is told only once.
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TMyConnection::RemoveClient(TConnectionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

}  // namespace db
