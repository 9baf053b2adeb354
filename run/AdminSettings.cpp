/*
 * Turns Admin.ini into an AdminSettings value, and that value into server logins.
 * ReadAdminSettings reads every key through a Reader, which records only the first problem it
 * meets in the settings, in English and Portuguese, instead of throwing, so reading always
 * finishes with defaults in place. Check and CheckWithDatabase later throw that recorded problem
 * as a SettingsError. IniServerSettings copies the [LOCAL] connection keys into
 * db::ServerSettings, and IniLogin adds the password only after Check, so a flagged file never
 * yields a login.
 */
#include "run/AdminSettings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/IniFile.h"
#include "platform/NativePath.h"
#include "platform/PasswordFile.h"

namespace run {
namespace {

// Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and above pass; tab, newline and DEL
// count as control characters.
bool HoldsControlCharacter(const std::string& value) {
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// Reads keys and remembers the first problem of the file, in both languages.
class Reader {
 public:
  Reader(const std::string& path, AdminSettings& settings) : path_(path), ini_(path), settings_(settings) {}
  // Every text key goes through here, so one with a control character is flagged wherever it is
  // read, and its value is still returned.
  std::string Text(const char* section, const char* key, const char* def) {
    std::string v = ini_.ReadString(section, key, def);
    if (HoldsControlCharacter(v))
      Flag("the value of " + std::string(key) + " in [" + section + "] holds a control character",
           "o valor de " + std::string(key) + " na seção [" + section + "] tem um caractere de controle");
    return v;
  }
  int Integer(const char* section, const char* key, int def) { return ini_.ReadInteger(section, key, def); }
  // A number from low to high, or the default when the key is absent; anything else is a problem.
  int Number(const char* section, const char* key, int low, int high, int def) {
    // The raw text is read first so that an absent or empty key means the default, not a problem.
    const std::string text = ini_.ReadString(section, key, "");
    if (text.empty()) return def;
    // The fallback low - 1 lies outside low..high, so any result ReadInteger cannot give as an
    // in-range number lands in the flag branch. For example, PORTA=70000 with low 1 and high 65535
    // is flagged and returns def.
    const int value = ini_.ReadInteger(section, key, low - 1);
    if (value >= low && value <= high) return value;
    const std::string range = std::to_string(low) + " .. " + std::to_string(high);
    Flag(std::string(key) + "=" + text + " in [" + section + "] is not a number from " + range,
         std::string(key) + "=" + text + " na seção [" + section + "] não é um número de " + range);
    return def;
  }
  bool HasSection(const char* section) const { return ini_.HasSection(section); }
  // Only the first problem is kept. The English text names just the file, while the Portuguese
  // one, shown in the windows, also gives its path.
  void Flag(const std::string& english, const std::string& portuguese) {
    if (!settings_.problem.empty()) return;
    settings_.problem = "Admin.ini: " + english;
    settings_.problemPt = "Admin.ini (" + path_ + "): " + portuguese;
  }

 private:
  std::string path_;
  platform::TIniFile ini_;
  AdminSettings& settings_;
};

// SSL and SSLCA; an unknown SSL value is a problem rather than a silent default, as it decides
// whether the company's data crosses the network in clear.
db::TlsSettings ReadTls(Reader& ini) {
  db::TlsSettings tls;
  // Upper-cased first, so "exigir" and "n" are accepted. "S" and an empty value keep whatever mode
  // TlsSettings starts with.
  const std::string mode = platform::UpperCaseAscii(ini.Text("LOCAL", "SSL", "S"));
  if (mode == "N")
    tls.mode = db::TlsMode::kDisabled;
  else if (mode == "EXIGIR")
    tls.mode = db::TlsMode::kRequired;
  else if (mode != "S" && mode != "")
    ini.Flag("SSL in [LOCAL] must be S, N or EXIGIR, not '" + mode + "'",
             "SSL na seção [LOCAL] deve ser S, N ou EXIGIR, não '" + mode + "'");
  tls.caFile = ini.Text("LOCAL", "SSLCA", "");
  // A CA file together with SSL=N is flagged rather than ignored.
  if (tls.mode == db::TlsMode::kDisabled && !tls.caFile.empty())
    ini.Flag("SSLCA in [LOCAL] asks for a verified server, but SSL=N turns TLS off",
             "SSLCA na seção [LOCAL] pede um servidor verificado, mas SSL=N desliga o TLS");
  return tls;
}

// Addresses separated by ',' or ';', trimmed; empty pieces dropped.
std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> list;
  size_t start = 0;
  // The loop runs one past the end so that the last piece, after the final separator, is also cut.
  // For example, "a@x; ,b@y" gives "a@x", " " and "b@y"; the blank piece trims to nothing and is
  // dropped, leaving two addresses.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';') continue;
    const std::string piece = text.substr(start, i - start);
    const size_t first = piece.find_first_not_of(" \t"), last = piece.find_last_not_of(" \t");
    if (first != std::string::npos) list.push_back(piece.substr(first, last - first + 1));
    start = i + 1;
  }
  return list;
}

// Only copies the [ALERTAS] keys. Their values are checked elsewhere, so a wrong value here is not
// flagged by the Reader.
alerts::AlertSettings ReadAlerts(Reader& ini) {
  alerts::AlertSettings a;
  a.mail.to = AddressList(ini.Text("ALERTAS", "EMAIL", ""));
  a.mail.from = ini.Text("ALERTAS", "REMETENTE", "");
  a.mail.url = ini.Text("ALERTAS", "SMTP", "");
  a.mail.user = ini.Text("ALERTAS", "SMTPUSUARIO", "");
  a.mail.passwordFile = ini.Text("ALERTAS", "SMTPSENHAARQ", "");
  a.mail.caFile = a.caFile = ini.Text("ALERTAS", "CA", "");
  a.checkInUrl = ini.Text("ALERTAS", "CHECKIN", "");
  a.shopName = ini.Text("ALERTAS", "LOJA", "");
  a.summaryTime = ini.Text("ALERTAS", "RESUMO", "");
  a.stateFolder = ini.Text("ALERTAS", "FILA", "");
  return a;
}

}  // namespace

void AdminSettings::Check() const {
  // Falls back to the English text when no Portuguese one was recorded.
  if (!problem.empty()) throw SettingsError(problem, problemPt.empty() ? problem : problemPt);
}

void AdminSettings::CheckWithDatabase() const {
  Check();
  if (database.empty())
    throw SettingsError("Admin.ini: BANCO in [LOCAL] names no database",
                        "Admin.ini (" + path + "): falta o nome do banco de dados (BANCO na seção [LOCAL])");
}

std::string AdminPassword(const std::string& passwordFile) {
  // An empty SENHAARQ means the program's built-in password for the system account.
  return passwordFile.empty() ? std::string(kSystemPassword) : platform::ReadPasswordFile(passwordFile);
}

db::ServerSettings IniServerSettings(const AdminSettings& ini) {
  db::ServerSettings s;
  // An empty SERVIDOR means this machine. A port of 0 becomes the standard port through
  // PortOrStandard.
  s.host = ini.server.empty() ? "localhost" : ini.server;
  s.port = ini.PortOrStandard();
  s.user = ini.user;
  s.direct = ini.direct;
  s.tls = ini.tls;
  s.serverKey = ini.serverKey;
  s.readTimeout = ini.readTimeout;
  // The connect wait is fixed here; the read time-out comes from TIMEOUT.
  s.connectTimeout = 15;  // the windows' wait; the command line has an option of its own
  return s;
}

db::ServerSettings IniLogin(const AdminSettings& ini) {
  // Throws the file's recorded problem before the password file is read.
  ini.Check();
  db::ServerSettings s = IniServerSettings(ini);
  s.password = AdminPassword(ini.passwordFile);
  return s;
}

AdminSettings ReadAdminSettings(const std::string& path) {
  AdminSettings s;
  s.path = path;
  std::error_code ec;
  // A missing file is not a problem: fileExists stays false and every key below falls back to its
  // default.
  s.fileExists = std::filesystem::is_regular_file(platform::NativePath(path), ec);
  // Opening the file once tells an unreadable file apart from a missing one, and the error text
  // comes from errno. Nothing else is read after this failure.
  if (s.fileExists && !std::ifstream(platform::NativePath(path), std::ios::binary)) {
    s.problem = "Admin.ini: cannot read " + path + ": " + std::strerror(errno);
    s.problemPt = "Não foi possível ler " + path + ": " + std::strerror(errno);
    return s;
  }
  Reader ini(path, s);
  // Without [LOCAL] every connection key would fall back to this machine's standard server.
  if (s.fileExists && !ini.HasSection("LOCAL"))
    ini.Flag("the section [LOCAL] is missing", "falta a seção [LOCAL] (SERVIDOR, PORTA, BANCO)");
  // A typed port that is not one must not quietly back up the standard port's server.
  s.port = static_cast<unsigned>(ini.Number("LOCAL", "PORTA", 1, 65535, 0));
  s.server = ini.Text("LOCAL", "SERVIDOR", "");
  s.database = ini.Text("LOCAL", "BANCO", "");
  s.direct = ini.Text("LOCAL", "DIRECT", "N") == "S";
  // A TIMEOUT outside 1..86400, or one that is not a number, keeps the 600-second default.
  const int timeout = ini.Integer("LOCAL", "TIMEOUT", s.readTimeout);
  if (timeout >= 1 && timeout <= 86400) s.readTimeout = timeout;
  s.tls = ReadTls(ini);
  s.serverKey.publicKeyFile = ini.Text("LOCAL", "CHAVEPUBLICA", "");
  s.serverKey.allowFromServer = platform::UpperCaseAscii(ini.Text("LOCAL", "BUSCARCHAVE", "N")) == "S";
  s.times = {ini.Text("PROGRAMACAO", "horaprog", ""), ini.Text("PROGRAMACAO", "horaprog01", ""),
             ini.Text("PROGRAMACAO", "horaprog02", ""), ini.Text("PROGRAMACAO", "horaprog03", "")};
  s.unattendedFolder = ini.Text("PROGRAMACAO", "PASTA", "");
  // A count the run cannot use means one connection; none at all lets the run choose.
  if (!ini.Text("PROGRAMACAO", "THREADS", "").empty()) {
    const int threads = ini.Integer("PROGRAMACAO", "THREADS", 0);
    s.threads = threads >= 1 && threads <= 64 ? static_cast<unsigned>(threads) : 1;
  }
  const std::string keep = ini.Text("PROGRAMACAO", "MANTER", "");
  // -1 marks "not a number of 0 or more". For example, MANTER=5 keeps 5, while MANTER=x or
  // MANTER=-3 leaves keep at 0 and stores the text in keepIgnored.
  const int keepNumber = ini.Integer("PROGRAMACAO", "MANTER", -1);
  if (keepNumber >= 0)
    s.keep = keepNumber;
  else if (!keep.empty())
    s.keepIgnored = keep;  // a bad value keeps everything, as an absent one does
  // VERIFICAR, COMPACTAR and DIRECT must be exactly "S". BUSCARCHAVE and BINLOG are upper-cased
  // first, so "s" also turns them on.
  s.verify = ini.Text("PROGRAMACAO", "VERIFICAR", "N") == "S";
  s.compress = ini.Text("PROGRAMACAO", "COMPACTAR", "N") == "S";
  s.captureBinlog = platform::UpperCaseAscii(ini.Text("PROGRAMACAO", "BINLOG", "N")) == "S";
  for (const char* key : {"DESTINO1", "DESTINO2", "DESTINO3", "DESTINO4"})
    if (std::string d = ini.Text("COPIAS", key, ""); !d.empty()) s.copyDestinations.push_back(std::move(d));
  s.copyPublicKey = ini.Text("COPIAS", "CHAVE", "");
  const int copyKeep = ini.Integer("COPIAS", "MANTER", -1);
  // An absent or negative [COPIAS] MANTER inherits the run's keep, read above.
  s.copyKeep = copyKeep >= 0 ? copyKeep : s.keep;
  const int wait = ini.Integer("COPIAS", "ESPERA", s.copyWaitHours);
  // An ESPERA outside 1..8760 hours keeps the 72-hour default.
  if (wait >= 1 && wait <= 8760) s.copyWaitHours = wait;
  s.copyS3Endpoint = ini.Text("COPIAS", "S3_ENDERECO", "");
  s.copyS3Region = ini.Text("COPIAS", "S3_REGIAO", "");
  s.copyS3AccessKey = ini.Text("COPIAS", "S3_CHAVE_ACESSO", "");
  s.copyS3SecretFile = ini.Text("COPIAS", "S3_SEGREDO", "");
  s.copyS3CaFile = ini.Text("COPIAS", "S3_CA", "");
  s.copySftpKey = ini.Text("COPIAS", "SFTP_CHAVE", "");
  s.copySftpHostKey = ini.Text("COPIAS", "SFTP_CHAVE_SERVIDOR", "");
  s.user = ini.Text("LOCAL", "USUARIO", kSystemUser);
  // An empty USUARIO falls back to the system account rather than logging in with no user name.
  if (s.user.empty()) s.user = kSystemUser;
  s.passwordFile = ini.Text("LOCAL", "SENHAARQ", "");
  s.alerts = ReadAlerts(ini);
  return s;
}

}  // namespace run
