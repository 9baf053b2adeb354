/*
 * Declares the connection options every tool shares on a CLI11 app, then after parsing reconciles
 * them: the TLS mode from --ssl-mode is checked against the verification options, and Admin.ini's
 * [LOCAL] fills in only the options the command line did not give. Whether an option was given is
 * read from app.count, so a typed value that equals the default still wins over the ini. The calls
 * run in this order: AddConnectionOptions, ParseCommandLine, FinishConnectionOptions, then
 * ResolvePassword. That order matters because ResolvePassword reads the password sources that the
 * earlier steps mark (onCommandLine, fromIni, iniPasswordFile).
 */
#include "tools/args/ConnectionArgs.h"

#include <stdexcept>

#include "platform/AsciiText.h"

namespace tools {
namespace {

// A nonzero count means the user typed the option, whatever its value, which is what keeps the ini
// from overriding it.
bool Given(const CLI::App& app, const char* option) { return app.count(option) != 0; }

// Any one TLS option claims the whole TLS setting for the command line, so --ssl-ca alone also
// keeps [LOCAL]'s mode out.
bool GivenTls(const CLI::App& app) {
  for (const char* option : {"--ssl", "--ssl-mode", "--ssl-ca", "--ssl-verify-server-cert"})
    if (Given(app, option)) return true;
  return false;
}

db::TlsMode ToTlsMode(const std::string& value) {
  // The match ignores case, so "required" and "Required" both give kRequired; anything else throws
  // with the spelling the user gave.
  const std::string mode = platform::UpperCaseAscii(value);
  if (mode == "DISABLED") return db::TlsMode::kDisabled;
  if (mode == "PREFERRED") return db::TlsMode::kPreferred;
  if (mode == "REQUIRED") return db::TlsMode::kRequired;
  throw std::invalid_argument("--ssl-mode: '" + value + "' is not DISABLED, PREFERRED or REQUIRED");
}

// A CLI11 validator accepts on an empty result and rejects with the returned text, so "--ssl-ca="
// is refused instead of leaving caFile empty, which the TLS check would read as not given.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? std::string("needs a file name") : std::string(); }, "FILE");

// Admin.ini's [LOCAL] for what the command line did not give.
run::AdminSettings ApplyIni(const CLI::App& app, ConnectionArgs& a) {
  // A missing file is fatal here, but a bad value is left in ini.problem for the tool to judge.
  run::AdminSettings ini = run::ReadAdminSettings(a.ini);
  if (!ini.fileExists) throw std::invalid_argument("--ini: the file '" + a.ini + "' does not exist");
  const db::ServerSettings fromIni = run::IniServerSettings(ini);
  // Each field is overwritten only when its own option is absent, so "--port 3307 --ini X" keeps
  // 3307 and takes the host from X.
  if (!Given(app, "--host")) a.server.host = fromIni.host;
  if (!Given(app, "--port")) a.server.port = fromIni.port;
  if (!Given(app, "--user")) a.server.user = fromIni.user;
  if (!Given(app, "--direct")) a.server.direct = fromIni.direct;
  if (!Given(app, "--read-timeout")) a.server.readTimeout = fromIni.readTimeout;
  if (!Given(app, "--database")) a.database = ini.database;
  if (!GivenTls(app)) a.server.tls = fromIni.tls;
  // Giving either server-key option keeps both fields of serverKey from the ini.
  if (!Given(app, "--server-public-key") && !Given(app, "--allow-server-public-key"))
    a.server.serverKey = fromIni.serverKey;
  // This only marks the ini as one password source; ChoosePassword decides whether it wins.
  a.password.fromIni = true;
  a.password.iniPasswordFile = ini.passwordFile;
  return ini;
}

}  // namespace

void AddConnectionOptions(CLI::App& app, ConnectionArgs& a) {
  // An option given twice takes its last value, as the server's own clients do; this holds for
  // the options a tool declares after these too.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--host", a.server.host, "server (default localhost; always TCP)");
  // Port 0 passes the range check.
  app.add_option("--port", a.server.port, "port (default 3306)")->check(CLI::Range(0, 65535));
  app.add_option("--user", a.server.user, "user (default root)");
  app.add_option("--password", a.server.password,
                 "password (least safe: every user of the machine can read it in the process list; prefer "
                 "--password-file, -p or MYSQL_PWD)");
  app.add_option("--password-file", a.password.file, "password from the first line of FILE (must be chmod 600)");
  // disable_flag_override rejects a value on the flag, such as -p=false.
  app.add_flag("-p,--ask-password", a.password.ask, "ask for the password on the terminal, without echo")
      ->disable_flag_override();
  app.add_option("--database", a.database, "database");
  app.add_option("--ini", a.ini,
                 "server, port, database, mode (DIRECT=S), account (USUARIO, SENHAARQ), TLS (SSL, SSLCA) and "
                 "server key (CHAVEPUBLICA, BUSCARCHAVE) from an Admin.ini's [LOCAL]; options given win");
  app.add_flag("--direct", a.server.direct,
               "our own protocol instead of the client library (always so on Windows, which has no client "
               "library)")
      ->disable_flag_override();
  app.add_option("--connect-timeout", a.server.connectTimeout, "seconds for connect and handshake (default 30)")
      ->check(CLI::Range(1, 3600));
  app.add_option("--read-timeout", a.server.readTimeout,
                 "seconds the server may stay silent once connected (default 600)")
      ->check(CLI::Range(1, 86400));
  // The value of --ssl is not read in this file; giving it matters through GivenTls, which then
  // keeps [LOCAL]'s TLS keys out.
  app.add_flag("--ssl", a.ssl, "TLS when the server offers it (the default)")->disable_flag_override();
  app.add_option("--ssl-mode", a.sslMode, "DISABLED | PREFERRED | REQUIRED (fail when the server offers no TLS)");
  app.add_flag("--ssl-verify-server-cert", a.server.tls.verifyServer,
               "check the server's certificate chain and host name (TLS required)")
      ->disable_flag_override();
  app.add_option("--ssl-ca", a.server.tls.caFile,
                 "CA certificates (PEM) to verify the server against; implies --ssl-verify-server-cert")
      ->check(kNotEmpty);
  app.add_option("--server-public-key", a.server.serverKey.publicKeyFile,
                 "the server's RSA public key (PEM) to encrypt the password under when the connection has no "
                 "TLS and the account's method asks for the password")
      ->check(kNotEmpty);
  app.add_flag("--allow-server-public-key", a.server.serverKey.allowFromServer,
               "without TLS, encrypt the password under the key the server sends (whoever answers may send "
               "theirs: only on a network you trust)")
      ->disable_flag_override();
}

std::optional<run::AdminSettings> FinishConnectionOptions(const CLI::App& app, ConnectionArgs& a) {
  a.password.onCommandLine = Given(app, "--password");
  // The mode is set before the DISABLED check so the check sees it. The check runs before
  // ApplyIni, so only command-line TLS values are checked against each other here.
  if (Given(app, "--ssl-mode")) a.server.tls.mode = ToTlsMode(a.sslMode);
  if (a.server.tls.mode == db::TlsMode::kDisabled && (a.server.tls.verifyServer || !a.server.tls.caFile.empty()))
    throw std::invalid_argument(
        "--ssl-mode=DISABLED turns off the TLS that --ssl-verify-server-cert and --ssl-ca need");
  // Without --ini there is nothing to merge, and the tool sees that no Admin.ini applies.
  if (a.ini.empty()) return std::nullopt;
  return ApplyIni(app, a);
}

void ResolvePassword(ConnectionArgs& a, const char* environmentPassword) {
  // Works on a copy so the environment's password is never stored back into a.password.
  run::PasswordSources sources = a.password;
  sources.environment = environmentPassword;
  // When no source yields a password, a.server.password keeps whatever it held.
  if (std::optional<std::string> chosen = run::ChoosePassword(sources)) a.server.password = std::move(*chosen);
}

bool ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, std::string& helpText) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    helpText = app.help();
    return false;
  } catch (const CLI::CallForVersion& e) {
    helpText = std::string(e.what()) + "\n";
    return false;
  } catch (const CLI::ParseError& e) {
    // Unknown options, failed range checks and missing required options all become
    // std::invalid_argument, which StartTool prints before returning 2.
    throw std::invalid_argument(std::string(e.what()) + " (see --help)");
  }
  return true;
}

}  // namespace tools
