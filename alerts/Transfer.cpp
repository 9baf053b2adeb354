/*
 * Carries out the two alert transfers through libcurl. Each call builds a fresh easy handle from
 * NewEasy, which sets up libcurl once per process and bounds the time. It then adds the allowed
 * protocols, the TLS checks and, for mail, the login and recipients, and runs one blocking
 * perform. Classify turns libcurl's code and the server's reply code into a TransferResult.
 * CheckUrl screens addresses before they are used, and the two ProblemText functions word a result
 * for the log and for the terminal.
 */
#include "alerts/Transfer.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/AsciiText.h"
#include "platform/PasswordFile.h"

namespace alerts {
namespace {

// Connecting may take up to 15 s of the whole transfer's 60 s; CURLOPT_TIMEOUT covers the entire
// call, so each perform blocks for about a minute at most.
constexpr long kConnectSeconds = 15;
constexpr long kTransferSeconds = 60;
// CheckIn follows at most this many redirections; one more ends in a libcurl error, which falls to
// Classify's default and is classed as Other.
constexpr long kMaxRedirections = 5;

// These deleters let the unique_ptr aliases below free libcurl's handle and list on every way out,
// returned or thrown.
struct EasyFreer {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFreer {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyFreer>;
using List = std::unique_ptr<curl_slist, ListFreer>;

// call_once runs the global setup a single time even when threads race here; NOSIGNAL keeps
// libcurl from using signals for its time-outs, since transfers run off the thread a person waits
// on.
Easy NewEasy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
  Easy easy(curl_easy_init());
  if (!easy) throw std::runtime_error("libcurl could not start a transfer");
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, kTransferSeconds);
  return easy;
}

// The server's certificate is checked against caFile (else the system's CAs) and must name the host.
void VerifyAgainst(CURL* easy, const std::string& caFile) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // With no caFile, libcurl's default CA store is used and the TLS backend's usual revocation
  // checks stay in force.
  if (caFile.empty()) return;
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  // A private CA publishes no revocation list, which Schannel would otherwise insist on.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
}

bool StartsWith(const std::string& text, const char* prefix) {
  return platform::LowerCaseAscii(text.substr(0, std::strlen(prefix))) == prefix;
}

void CheckUrl(const std::string& url, const char* a, const char* b, const char* what) {
  const char* scheme = StartsWith(url, a) ? a : StartsWith(url, b) ? b : nullptr;
  const bool hasHost = scheme && url.size() > std::strlen(scheme) && url[std::strlen(scheme)] != '/';
  bool plain = true;
  for (const char c : url) plain = plain && static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  if (!hasHost || !plain)
    throw std::invalid_argument(std::string(what) + " must be " + a + "HOST[:PORT] or " + b + "…, not '" + url + "'");
}

// This is the read callback for the upload. It copies at most size*count bytes from the front of
// the view and advances the view. Returning 0 once the view is empty tells libcurl the message has
// ended, so the view must outlive curl_easy_perform.
size_t ReadFrom(char* buffer, size_t size, size_t count, void* source) {
  auto* rest = static_cast<std::string_view*>(source);
  const size_t n = std::min(size * count, rest->size());
  std::memcpy(buffer, rest->data(), n);
  rest->remove_prefix(n);
  return n;
}

// Swallows the check-in's response body. Returning the full count marks it as taken, since any
// other count would abort the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// On success only the reply code is kept. Otherwise detail is the url plus libcurl's error buffer,
// or its generic text when the buffer stayed empty. Example: CURLE_LOGIN_DENIED gives
// LoginRefused; an upload that fails with reply 550 reaches the default and becomes Refused, while
// 421 becomes Other.
TransferResult Classify(CURLcode code, long response, const char* error, const std::string& url) {
  TransferResult r;
  r.responseCode = response;
  if (code == CURLE_OK) return r;
  r.detail = url + ": " + (*error ? error : curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
      r.problem = TransferProblem::Unreachable;
      return r;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      r.problem = TransferProblem::Tls;
      return r;
    case CURLE_USE_SSL_FAILED:
      r.problem = TransferProblem::NoTlsForLogin;
      return r;
    case CURLE_LOGIN_DENIED:
      r.problem = TransferProblem::LoginRefused;
      return r;
    default:
      break;
  }
  // 550-554: the mailbox or the message refused for good; 530/535 (a login) are not, they mend.
  r.problem = response >= 550 && response <= 554 ? TransferProblem::Refused : TransferProblem::Other;
  return r;
}

}  // namespace

void CheckSmtpUrl(const std::string& url) { CheckUrl(url, "smtp://", "smtps://", "the SMTP address"); }
void CheckHttpUrl(const std::string& url) { CheckUrl(url, "http://", "https://", "the check-in address"); }

// The password is read before any handle is built, so an unreadable file costs no network round
// trip and returns Password with reply code 0. Without a user, no file is read.
TransferResult SendMail(const MailSettings& settings, const std::string& from, const std::vector<std::string>& to,
                        const std::string& message) {
  std::string password;
  if (!settings.user.empty()) {
    try {
      password = platform::ReadPasswordFile(settings.passwordFile);
    } catch (const std::exception& e) {
      return {TransferProblem::Password, e.what(), 0};
    }
  }
  Easy easy = NewEasy();
  CURL* c = easy.get();
  // The buffer must stay alive while the handle can write into it. It is zero-filled so Classify
  // can tell an untouched buffer by its first byte.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, settings.url.c_str());
  // Only SMTP and SMTPS are allowed, so an address with another scheme fails inside libcurl
  // instead of being fetched.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With a login TLS is required, so the password never crosses in clear; without one it is
  // still taken whenever the server offers it.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(settings.user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  VerifyAgainst(c, settings.caFile);
  if (!settings.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  // Addresses are wrapped in angle brackets, as SMTP's MAIL FROM and RCPT TO carry them.
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
  List recipients;
  for (const std::string& address : to) {
    // curl_slist_append returns the list's head, or null on failure with the old list left intact.
    // The unique_ptr releases the old head before taking the returned one, so nothing is freed
    // twice, and a throw still frees what was built.
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
    if (!grown) throw std::bad_alloc();
    recipients.release();
    recipients.reset(grown);
  }
  // The list stays owned here until the function returns, past curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  std::string_view rest(message);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFrom);
  curl_easy_setopt(c, CURLOPT_READDATA, &rest);
  // UPLOAD makes perform send the message through ReadFrom after the envelope commands.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  const CURLcode code = curl_easy_perform(c);
  // The reply code is read even when perform failed, so Classify can tell a 55x refusal from other
  // failures; it stays 0 when no reply came.
  long response = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
  return Classify(code, response, error, settings.url);
}

TransferResult CheckIn(const std::string& url, const std::string& caFile) {
  Easy easy = NewEasy();
  CURL* c = easy.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirections may lead only to http or https, so a Location pointing anywhere else is not
  // followed.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirections);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tarvix-backup");
  // Without a write function, libcurl would print the body to standard output.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  VerifyAgainst(c, caFile);
  const CURLcode code = curl_easy_perform(c);
  long response = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
  TransferResult r = Classify(code, response, error, url);
  // libcurl reports CURLE_OK for any completed HTTP answer, so a reply outside 200–299, such as
  // 404 or 503, is turned into Other with "HTTP 404" as the detail.
  if (r.Ok() && (response < 200 || response > 299)) {
    r.problem = TransferProblem::Other;
    r.detail = url + ": HTTP " + std::to_string(response);
  }
  return r;
}

// Portuguese wording for the run log: each kind wraps the detail in its own lead-in, and None
// gives an empty string.
std::string ProblemText(const TransferResult& r) {
  switch (r.problem) {
    case TransferProblem::None:
      return "";
    case TransferProblem::Unreachable:
      return "o servidor não respondeu (" + r.detail + ")";
    case TransferProblem::Tls:
      return "a conexão segura (TLS) falhou ou o certificado do servidor não foi aceito (" + r.detail + ")";
    case TransferProblem::NoTlsForLogin:
      return "o servidor não oferece TLS, e a senha nunca é enviada sem ele (" + r.detail + ")";
    case TransferProblem::LoginRefused:
      return "o servidor recusou o usuário ou a senha (" + r.detail + ")";
    case TransferProblem::Password:
      return "a senha do e-mail não pôde ser lida (" + r.detail + ")";
    case TransferProblem::Refused:
      return "o servidor recusou a mensagem ou um destinatário (" + r.detail + ")";
    case TransferProblem::Other:
      return "falhou (" + r.detail + ")";
  }
  // Reached only for a value outside the listed enumerators; the bare detail is returned then.
  return r.detail;
}

// English counterpart of ProblemText for the command line; both switches cover the same cases in
// the same order.
std::string ProblemTextEnglish(const TransferResult& r) {
  switch (r.problem) {
    case TransferProblem::None:
      return "";
    case TransferProblem::Unreachable:
      return "the server did not answer (" + r.detail + ")";
    case TransferProblem::Tls:
      return "TLS failed or the server's certificate was not accepted (" + r.detail + ")";
    case TransferProblem::NoTlsForLogin:
      return "the server offers no TLS, and the password is never sent without it (" + r.detail + ")";
    case TransferProblem::LoginRefused:
      return "the server refused the user or the password (" + r.detail + ")";
    case TransferProblem::Password:
      return "the mail password cannot be read (" + r.detail + ")";
    case TransferProblem::Refused:
      return "the server refused the message or a recipient (" + r.detail + ")";
    case TransferProblem::Other:
      return "failed (" + r.detail + ")";
  }
  return r.detail;
}

}  // namespace alerts
