#pragma once
// An e-mail as the SMTP server receives it (RFC 5322 with MIME): UTF-8 text, the subject as
// encoded words (RFC 2047), the body in base64 so that no line is too long and no byte is 8-bit
// on the wire, lines ending with CR LF. Pure functions, so that tests see the bytes.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace alerts {

struct MailMessage {
  std::string from;
  std::vector<std::string> to;
  std::string subject;  // UTF-8
  std::string body;     // UTF-8, lines ending with "\n"
  std::time_t date = 0;
  long utcOffsetSeconds = 0;  // the local time's, for the Date header
  std::string messageId;      // "<...@...>"
};

std::string ComposeMail(const MailMessage& message);

// Standard base64 (RFC 4648) with padding, on one line.
std::string Base64(std::string_view bytes);

// The text as it stands when it is printable ASCII, else as UTF-8 encoded words ("=?UTF-8?B?…?=")
// of at most 75 characters each, folded onto lines of their own, never splitting a character.
std::string EncodedWords(std::string_view utf8);

// "Sun, 13 Dec 2026 09:20:28 -0300" (RFC 5322 date), in English whatever the locale.
std::string MailDate(std::time_t when, long utcOffsetSeconds);

// A fresh "<time.random@tarvix-backup>".
std::string NewMessageId(std::time_t when);

// Throws std::invalid_argument unless the text is a plain address (local@domain, no blanks,
// control characters, angle brackets or commas), which keeps it from adding lines to the headers.
void CheckAddress(const std::string& address);

}  // namespace alerts
