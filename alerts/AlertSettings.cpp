/*
 * Validates alert settings by running each check in a fixed order and returning the message of the
 * first std::invalid_argument any check throws. The caller gets one English problem text, or an
 * empty string when every check passes.
 */
#include "alerts/AlertSettings.h"

#include <cctype>
#include <stdexcept>

#include "alerts/MailMessage.h"
#include "alerts/Transfer.h"

namespace alerts {
namespace {

// True only for exactly five characters shaped as two digits, a colon and two digits, with hours
// at most 23 and minutes at most 59. The bounds compare two-digit strings, so "09" <= "23" holds
// and "24" fails.
bool ClockTime(const std::string& t) {
  return t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0])) &&
         std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3])) &&
         std::isdigit(static_cast<unsigned char>(t[4])) && t.substr(0, 2) <= "23" && t.substr(3) <= "59";
}

}  // namespace

std::string SettingsProblem(const AlertSettings& s) {
  try {
    for (const std::string& address : s.mail.to) CheckAddress(address);
    if (!s.mail.from.empty()) CheckAddress(s.mail.from);
    if (s.MailWanted() && s.mail.url.empty())
      throw std::invalid_argument("mail is asked for but no SMTP server is given");
    if (!s.mail.url.empty()) CheckSmtpUrl(s.mail.url);
    if (!s.mail.user.empty() && s.mail.passwordFile.empty())
      throw std::invalid_argument("the SMTP login " + s.mail.user + " has no password file");
    if (!s.checkInUrl.empty()) CheckHttpUrl(s.checkInUrl);
    if (!s.summaryTime.empty() && !ClockTime(s.summaryTime))
      throw std::invalid_argument("the daily summary's time must be HH:MM, not '" + s.summaryTime + "'");
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

}  // namespace alerts
