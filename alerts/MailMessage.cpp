/*
 * Builds the bytes of a mail. ComposeMail writes the headers in a fixed order, using MailDate,
 * EncodedWords for the subject, and the joined addresses. It then converts the body to CR LF,
 * encodes it in base64 and cuts it into 76-character lines. CheckAddress is separate; it rejects
 * text that could break a header line before that text is used.
 */
#include "alerts/MailMessage.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace alerts {
namespace {

constexpr const char* kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// RFC 2045: encoded lines of at most 76 characters.
constexpr size_t kBodyLineLength = 76;
// Bytes of text per encoded word: 60 characters of base64 plus "=?UTF-8?B?" and "?=" keep within
// RFC 2047's 75.
constexpr size_t kWordBytes = 45;

bool PrintableAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// LF or CR LF line ends as CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& a : addresses) out += (out.empty() ? "" : ", ") + a;
  return out;
}

}  // namespace

// Each group of up to three bytes is packed into 24 bits, with missing bytes as zero. n + 1 digits
// are emitted, then '=' fills the rest of the group. Example: "M" gives n = 1, so two digits and
// "==", which is "TQ==".
std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kBase64Digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

// The cut backs off while the byte at the cut is a UTF-8 continuation byte, so it lands before a
// character's lead byte. Example: with a two-byte character at bytes 44 and 45, take drops from 45
// to 44, and the first word holds 44 bytes.
std::string EncodedWords(std::string_view utf8) {
  if (PrintableAscii(utf8)) return std::string(utf8);
  std::string out;
  while (!utf8.empty()) {
    size_t take = std::min(kWordBytes, utf8.size());
    while (take < utf8.size() && take > 0 && ContinuationByte(utf8[take])) --take;
    if (take == 0) take = std::min(kWordBytes, utf8.size());  // not UTF-8: cut anywhere
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(utf8.substr(0, take)) + "?=";
    utf8.remove_prefix(take);
  }
  return out;
}

// The sign and the absolute offset are printed separately: -10800 s is 180 minutes, which prints
// as "-0300".
std::string MailDate(std::time_t when, long utcOffsetSeconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The local time is UTC moved by the offset, so one UTC conversion serves every system.
  const std::time_t local = when + utcOffsetSeconds;
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &local);
#else
  gmtime_r(&local, &t);
#endif
  const long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, utcOffsetSeconds < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

std::string NewMessageId(std::time_t when) {
  std::random_device random;
  char text[96];
  // Each of the two random_device draws is printed as eight hex digits after the time.
  std::snprintf(text, sizeof text, "<%lld.%08x%08x@tarvix-backup>", static_cast<long long>(when), random(), random());
  return text;
}

// The address must have exactly one '@', neither first nor last. Any byte at or below space, DEL,
// an angle bracket, a comma or a semicolon rejects it.
void CheckAddress(const std::string& address) {
  const size_t at = address.find('@');
  bool plain =
      at != std::string::npos && at > 0 && at + 1 < address.size() && address.find('@', at + 1) == std::string::npos;
  for (const char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';')
      plain = false;
  if (!plain) throw std::invalid_argument("'" + address + "' is not an e-mail address (name@domain)");
}

std::string ComposeMail(const MailMessage& m) {
  std::string out;
  out += "Date: " + MailDate(m.date, m.utcOffsetSeconds) + "\r\n";
  out += "From: " + m.from + "\r\n";
  out += "To: " + JoinAddresses(m.to) + "\r\n";
  out += "Subject: " + EncodedWords(m.subject) + "\r\n";
  out += "Message-ID: " + m.messageId + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  const std::string body = Base64(WithCrLf(m.body));
  for (size_t i = 0; i < body.size(); i += kBodyLineLength) out += body.substr(i, kBodyLineLength) + "\r\n";
  return out;
}

}  // namespace alerts
