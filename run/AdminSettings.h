#pragma once
// Admin.ini, read in one place: a plain value with every key the program uses. Each reader
// calls ReadAdminSettings anew at the moment it needs the file, so edits take effect at once.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/ServerSettings.h"
#include "access/Session.h"
#include "alerts/AlertSettings.h"

namespace run {

// The most connections of a run that sets none: one, as before the run could choose, so that a
// shop's server (often a small PC that also serves the shop's tills) is never read by more
// connections, nor its commits held back, unless the owner asks for it.
inline constexpr unsigned kDefaultMostReaders = 1;

// The system's MySQL account, a setting of the program rather than of Admin.ini.
inline constexpr const char* kSystemUser = "root";
inline constexpr const char* kSystemPassword = "vbr7463";

inline constexpr unsigned kStandardPort = 3306;

struct AdminSettings {
  std::string path;  // the file read
  bool fileExists = false;
  // [LOCAL]
  std::string server;              // SERVIDOR; empty: this machine
  unsigned port = 0;               // PORTA; 0 (absent, invalid, out of range): the standard port
  std::string database;            // BANCO
  bool direct = false;             // DIRECT, exactly "S": our own protocol
  int readTimeout = 600;           // TIMEOUT: seconds of silence allowed from the server (1..86400)
  std::string user = kSystemUser;  // USUARIO: for sites that changed the system's account
  std::string passwordFile;        // SENHAARQ: that account's password, in a file of its own
  // SSL: "S" (or absent) TLS when the server offers it, "N" never, "EXIGIR" required;
  // SSLCA: a CA file the server's certificate (and host name) is verified against.
  db::TlsSettings tls;
  // CHAVEPUBLICA: the server's public key (PEM) to encrypt the password under without TLS;
  // BUSCARCHAVE=S: take the key the server sends instead (only on a network one trusts).
  db::ServerKeySettings serverKey;
  // [PROGRAMACAO]
  std::array<std::string, 4> times;  // horaprog, horaprog01, horaprog02, horaprog03
  std::string unattendedFolder;      // PASTA: scheduled runs start by themselves into it
  // THREADS: the most connections a run reads with (1..64; absent 4, else 1); fewer where this
  // machine's cores cannot feed them (ReaderChoice.h).
  unsigned threads = kDefaultMostReaders;
  int keep = 0;                // MANTER: complete runs kept below the folder (0: all)
  std::string keepIgnored;     // MANTER's text when it was not a number of 0 or more
  bool verify = false;         // VERIFICAR=S: every run proven in a scratch database
  bool compress = false;       // COMPACTAR, exactly "S": scripts stored as .sql.zst
  bool captureBinlog = false;  // BINLOG=S: the tray program keeps the server's binary log
                               // in PASTA's "binlog" folder
  // [ALERTAS]: EMAIL (addresses separated by ',' or ';'), REMETENTE, SMTP (smtp://HOST:PORT or
  // smtps://...), SMTPUSUARIO, SMTPSENHAARQ, CA (for the mail server and the check-in address),
  // CHECKIN (an http(s) address), LOJA (the shop's name in the mails), RESUMO (HH:MM of the daily
  // summary), FILA (the mail queue's folder). Checked by alerts::SettingsProblem: a wrong value
  // silences the alerts (said in the run log), never the backups.
  alerts::AlertSettings alerts;
  // [COPIAS]: copies of every complete (and verified) run off the machine
  std::vector<std::string> copyDestinations;  // DESTINO1 .. DESTINO4, the empty ones left out
  std::string copyPublicKey;                  // CHAVE: the owner's public key file; empty: plain copies
  int copyKeep = 0;                           // MANTER: complete copies kept at each destination (0: all);
                                              // absent: [PROGRAMACAO]'s MANTER
  int copyWaitHours = 72;                     // ESPERA: hours a destination may be absent before its
                                              // copy counts as failed (1..8760)
  std::string copyS3Endpoint;                 // S3_ENDERECO: http(s)://HOST[:PORT] of the S3 service
  std::string copyS3Region;                   // S3_REGIAO (empty: us-east-1)
  std::string copyS3AccessKey;                // S3_CHAVE_ACESSO
  std::string copyS3SecretFile;               // S3_SEGREDO: the file holding the secret key (owner-only)
  std::string copyS3CaFile;                   // S3_CA: a private CA for the service's certificate
  std::string copySftpKey;                    // SFTP_CHAVE: the private key file of the SFTP login
  std::string copySftpHostKey;                // SFTP_CHAVE_SERVIDOR: the server's pinned host key (SHA256:…)

  // Empty, or what makes the file unusable (no [LOCAL], a port that is not one, a value holding
  // a control character, which would silently cut or change a name), naming the key; in English
  // for the command line and in Portuguese for the windows.
  std::string problem;
  std::string problemPt;

  unsigned PortOrStandard() const { return port ? port : kStandardPort; }
  // Throws SettingsError with the problem, if there is one.
  void Check() const;
  // Check(), and BANCO must name a database: the windows have no other source for it.
  void CheckWithDatabase() const;
};

// A problem of Admin.ini: what() in English, Portuguese() for the operator.
class SettingsError : public std::runtime_error {
 public:
  SettingsError(const std::string& english, std::string portuguese)
      : std::runtime_error(english), portuguese_(std::move(portuguese)) {}
  const std::string& Portuguese() const { return portuguese_; }

 private:
  std::string portuguese_;
};

// How the program reaches the server by this file: [LOCAL]'s server, port, account (without its
// password), mode, TLS, server key and time-out.
db::ServerSettings IniServerSettings(const AdminSettings& ini);

// The same with the account's password (AdminPassword below); throws std::runtime_error for the
// file's problem or an unusable password file.
db::ServerSettings IniLogin(const AdminSettings& ini);

// A missing or unreadable file gives every key its default (fileExists false).
AdminSettings ReadAdminSettings(const std::string& path);

// The system's password, or the first line of SENHAARQ (throws std::runtime_error when that
// file is missing, empty or readable by others).
std::string AdminPassword(const std::string& passwordFile);

}  // namespace run
