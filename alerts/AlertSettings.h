#pragma once
// Where the owner is told about backups: e-mail over SMTP and a check-in address an outside
// monitor watches. A plain value, filled from Admin.ini's [ALERTAS] or the command line.
#include <string>
#include <vector>

namespace alerts {

struct MailSettings {
  std::vector<std::string> to;  // empty: no mail
  std::string from;             // empty: the login, else "tarvix-backup@" + the server's host
  // smtp://HOST[:PORT] (STARTTLS whenever the server offers it, required with a login) or
  // smtps://HOST[:PORT] (TLS from the first byte).
  std::string url;
  std::string user;          // empty: no login
  std::string passwordFile;  // the login's password on its first line, readable by its owner only
  std::string caFile;        // empty: the system's trusted CAs
};

struct AlertSettings {
  MailSettings mail;
  std::string checkInUrl;   // HTTP(S) GET after each complete run; empty: none
  std::string caFile;       // for the check-in address; empty: the system's trusted CAs
  std::string shopName;     // named in every mail
  std::string summaryTime;  // "HH:MM": a daily summary from then on each day; empty: none
  // The mail queue and what was already said; empty: QueueFolderOfThisUser().
  std::string stateFolder;

  bool MailWanted() const { return !mail.to.empty(); }
  bool Wanted() const { return MailWanted() || !checkInUrl.empty(); }
};

// Empty, or the first thing that keeps these settings from working (an address that is not one,
// an address of another kind, a login without its password file, a summary time not HH:MM), in
// English, naming the setting.
std::string SettingsProblem(const AlertSettings& settings);

}  // namespace alerts
