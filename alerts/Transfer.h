#pragma once
// The two network calls of the alerts, each through libcurl: one mail handed to an SMTP server,
// and the check-in request. Both block for at most their time-outs; callers keep them off any
// thread a person waits on.
#include <string>
#include <vector>

#include "alerts/AlertSettings.h"

namespace alerts {

// Why a transfer did not go; each kind is worded for the log (Portuguese) and the terminal.
enum class TransferProblem {
  None,
  Unreachable,    // no answer, refused connection, time-out: try again later
  Tls,            // the certificate did not verify, or TLS failed: try again once fixed
  NoTlsForLogin,  // a login was asked for and the server offers no TLS: never sent in clear
  LoginRefused,   // user or password refused
  Password,       // the password file cannot be used
  Refused,        // the server refused this mail for good (an address it does not take)
  Other,
};

struct TransferResult {
  TransferProblem problem = TransferProblem::None;
  std::string detail;  // libcurl's or the server's words, with the address
  long responseCode = 0;

  bool Ok() const { return problem == TransferProblem::None; }
  // A mail refused for good waits no longer: sending it again would be refused again.
  bool Permanent() const { return problem == TransferProblem::Refused; }
};

// Hands the message (RFC 5322 bytes) to the server of settings.url for the recipients. With a
// user, the password is read from settings.passwordFile and goes only over TLS (implicit, or
// STARTTLS which is then required); without one, STARTTLS is used whenever the server offers it.
TransferResult SendMail(const MailSettings& settings, const std::string& from, const std::vector<std::string>& to,
                        const std::string& message);

// GET url; a 2xx answer (after at most a few redirections) is a success.
TransferResult CheckIn(const std::string& url, const std::string& caFile);

// Throws std::invalid_argument unless url starts with smtp:// or smtps:// and names a host.
void CheckSmtpUrl(const std::string& url);
// The same for http:// and https://.
void CheckHttpUrl(const std::string& url);

// "o servidor de e-mail não respondeu (…)", and so on.
std::string ProblemText(const TransferResult& result);
// The same in English, for the command line.
std::string ProblemTextEnglish(const TransferResult& result);

}  // namespace alerts
