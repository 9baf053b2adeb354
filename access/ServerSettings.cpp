/*
 * Copies connection settings in both directions between ServerSettings and TMyConnection.
 * ApplyServerSettings closes the connection first, so the new values take effect at the next Open;
 * ServerSettingsOf reports the host and port with the defaults Open would use.
 */
#include "access/ServerSettings.h"

namespace db {

void ApplyServerSettings(const ServerSettings& s, TMyConnection& c, const std::string& database) {
  // Closing tells the connection's clients, so their open datasets close too.
  c.Close();
  c.Server = s.HostOrLocal();
  c.Port = s.PortOrStandard();
  c.Username = s.user;
  c.Password = s.password;
  c.Database = database;
  c.LoginPrompt = false;
  c.ConnectionTimeout = s.connectTimeout;
  c.ReadTimeout = s.readTimeout;
  c.Options.Direct = s.direct;
  c.Options.Tls = s.tls;
  c.Options.ServerKey = s.serverKey;
}

ServerSettings ServerSettingsOf(const TMyConnection& c) {
  ServerSettings s;
  // Same defaults as Open: an empty Server reads as localhost and port 0 as 3306.
  s.host = c.Server.empty() ? "localhost" : c.Server;
  s.port = c.Port ? c.Port : 3306;
  s.user = c.Username;
  s.password = c.Password;
  s.direct = c.Options.Direct;
  s.tls = c.Options.Tls;
  s.serverKey = c.Options.ServerKey;
  s.connectTimeout = c.ConnectionTimeout;
  s.readTimeout = c.ReadTimeout;
  return s;
}

}  // namespace db
