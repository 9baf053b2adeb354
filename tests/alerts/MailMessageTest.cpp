// The mail as the server receives it: headers a mail reader decodes to the Portuguese text, a
// body of short base64 lines, CR LF everywhere, and addresses that cannot add header lines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "alerts/MailMessage.h"

namespace {

// Decodes base64 apart from the code under test: each character of the standard alphabet adds six
// bits, and a byte is written whenever eight or more bits are pending. Characters outside the
// alphabet are skipped, so '=' padding and CR LF need no handling.
std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, value = 0;
  for (const char c : text) {
    const size_t d = digits.find(c);
    if (d == std::string::npos) continue;  // padding, line ends
    value = value << 6 | static_cast<unsigned>(d);
    if ((bits += 6) >= 8) out += static_cast<char>((value >> (bits -= 8)) & 0xFF);
  }
  return out;
}

// What a mail reader shows for a header value of encoded words.
std::string DecodeWords(const std::string& header) {
  std::string out;
  // Each encoded word runs from "=?UTF-8?B?" (10 characters) to "?="; the base64 between them is
  // decoded and the pieces joined in order.
  for (size_t at = 0; (at = header.find("=?UTF-8?B?", at)) != std::string::npos;) {
    const size_t end = header.find("?=", at + 10);
    const std::string word = header.substr(at, end + 2 - at);
    // 75 characters is the limit an encoded word must keep.
    EXPECT_LE(word.size(), 75u) << word;
    const std::string text = FromBase64(word.substr(10, word.size() - 12));
    // A decoded piece that begins with a UTF-8 continuation byte (10xxxxxx) means a character's
    // bytes were split across two words.
    EXPECT_FALSE(!text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) << "a character was split";
    out += text;
    at = end + 2;
  }
  return out;
}

TEST(MailMessage, subjects_reach_a_reader_whole) {
  // A plain ASCII subject passes through unchanged.
  EXPECT_EQ(alerts::EncodedWords("Backup incompleto - Loja 1"), "Backup incompleto - Loja 1");
  // A short subject with accents, a long one with an accent at its end, and one made only of
  // two-byte characters.
  for (const std::string& subject : {std::string("Backup não realizado - Padaria São João"),
                                     "Nenhum backup completo há mais de 24 horas - " + std::string(40, 'x') + "ção",
                                     std::string("ããããããããããããããããããããããããããããããããããããããããããããããããããã")}) {
    const std::string encoded = alerts::EncodedWords(subject);
    EXPECT_EQ(DecodeWords(encoded), subject);
    // An encoded subject holds a line break exactly when it is longer than 75 characters.
    EXPECT_EQ(encoded.find_first_of("\r\n") == std::string::npos, encoded.size() <= 75) << "folded only when long";
  }
}

TEST(MailMessage, headers_and_body_follow_the_mail_format) {
  alerts::MailMessage m;
  m.from = "backup@loja.com.br";
  m.to = {"dono@loja.com.br", "gerente@loja.com.br"};
  m.subject = "Backup incompleto - Padaria São João";
  m.body = "Pasta: /srv/backups/20261213083000/\n\n" + std::string(300, 'a') + "\n";
  m.date = 1797150028;  // 2026-12-13 08:20:28 UTC
  // With an offset of minus three hours, 08:20:28 UTC is written as 05:20:28 -0300.
  m.utcOffsetSeconds = -3 * 3600;
  m.messageId = "<1.2@tarvix-backup>";
  const std::string mail = alerts::ComposeMail(m);
  const size_t split = mail.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // The head keeps the CR LF that ends its last header, so every header found in it ends with CR
  // LF.
  const std::string head = mail.substr(0, split + 2), body = mail.substr(split + 4);
  for (const char* header :
       {"Date: Sun, 13 Dec 2026 05:20:28 -0300\r\n", "From: backup@loja.com.br\r\n",
        "To: dono@loja.com.br, gerente@loja.com.br\r\n", "Message-ID: <1.2@tarvix-backup>\r\n", "MIME-Version: 1.0\r\n",
        "Content-Type: text/plain; charset=UTF-8\r\n", "Content-Transfer-Encoding: base64\r\n"})
    EXPECT_NE(head.find(header), std::string::npos) << header;
  EXPECT_EQ(DecodeWords(head.substr(head.find("Subject: "))), m.subject);
  size_t lineStart = 0;
  // Every body line is at most 76 characters, not counting CR LF.
  for (size_t end; (end = body.find("\r\n", lineStart)) != std::string::npos; lineStart = end + 2)
    EXPECT_LE(end - lineStart, 76u);
  // lineStart reaches the body's size only if the last line also ended with CR LF.
  EXPECT_EQ(lineStart, body.size()) << "every line ends with CR LF";
  // Each LF in the body was turned into CR LF before encoding.
  std::string expected = "Pasta: /srv/backups/20261213083000/\r\n\r\n" + std::string(300, 'a') + "\r\n";
  EXPECT_EQ(FromBase64(body), expected);
  for (const char c : mail) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit byte on the wire";
}

TEST(MailMessage, an_address_cannot_carry_more_than_an_address) {
  alerts::CheckAddress("dono@loja.com.br");
  // Empty, missing local part or domain, two @, an injected header line, a display name, a list
  // and a space are all rejected.
  for (const char* bad :
       {"", "dono", "@loja", "dono@", "a@b@c", "dono@loja\r\nBcc: x@y", "Dono <dono@loja>", "a@b,c@d", "dono @loja"})
    EXPECT_THROW(alerts::CheckAddress(bad), std::invalid_argument) << bad;
}

}  // namespace
