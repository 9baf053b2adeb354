#pragma once
// How to reach the server: one value for every connection the program and its tools open (the
// data module, the backup window and its readers, the verification, tarvix-dump, tarvix-restore),
// built from Admin.ini in one place and from the command line in one place.
#include <string>

#include "access/MyConnection.h"
#include "access/Session.h"

namespace db {

struct ServerSettings {
  std::string host = "localhost";  // empty: this machine
  unsigned port = 3306;            // 0: 3306
  std::string user = "root";
  std::string password;
  bool direct = false;  // our own protocol instead of the client library
  TlsSettings tls;      // TLS when the server offers it, unless set otherwise
  ServerKeySettings serverKey;
  int connectTimeout = 30;  // seconds for the TCP connect and the whole handshake
  int readTimeout = 600;    // seconds of silence allowed once connected

  std::string HostOrLocal() const { return host.empty() ? "localhost" : host; }
  unsigned PortOrStandard() const { return port ? port : 3306; }
};

// Puts the settings into a connection component (closing it first), with `database` as its
// default database; the component's character set and Unicode options are left as they are.
void ApplyServerSettings(const ServerSettings& settings, TMyConnection& connection, const std::string& database);

// The settings a connection component holds, so that a connection can be opened like it.
ServerSettings ServerSettingsOf(const TMyConnection& connection);

}  // namespace db
