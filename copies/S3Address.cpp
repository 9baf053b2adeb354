#include "copies/S3Address.h"

#include <stdexcept>

#include "copies/UrlEncoding.h"

namespace copies {
namespace {

constexpr const char* kScheme = "s3://";

}  // namespace

std::string S3Address::Key(const std::string& run, const std::string& file) const {
  // An empty prefix adds no leading slash: prefix "p" gives "p/R/F", no prefix gives "R/F".
  const std::string lead = prefix.empty() ? "" : prefix + "/";
  return lead + run + "/" + file;
}

S3Address ParseS3Address(const std::string& name) {
  if (name.rfind(kScheme, 0) != 0) throw std::invalid_argument("not an S3 destination: '" + name + "'");
  std::string rest = name.substr(std::string(kScheme).size());
  const size_t slash = rest.find('/');
  S3Address a;
  a.bucket = rest.substr(0, slash);
  // Without a slash the whole rest is the bucket and the prefix stays empty; trailing slashes are
  // trimmed so that Key never doubles them.
  if (slash != std::string::npos) a.prefix = rest.substr(slash + 1);
  while (!a.prefix.empty() && a.prefix.back() == '/') a.prefix.pop_back();
  bool valid = a.bucket.size() >= 3 && a.bucket.size() <= 63;
  for (const char c : a.bucket)
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
  if (!valid)
    throw std::invalid_argument("'" + name +
                                "': the bucket name must be 3 to 63 lower-case letters, digits, dots or hyphens");
  for (const char c : a.prefix)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw std::invalid_argument("'" + name + "': the prefix holds a control character");
  if (a.prefix.find("//") != std::string::npos || (!a.prefix.empty() && a.prefix.front() == '/'))
    throw std::invalid_argument("'" + name + "': the prefix holds an empty part (//)");
  return a;
}

std::string EncodeS3Key(const std::string& key) { return UrlEncoded(key, true); }
std::string EncodeS3Query(const std::string& value) { return UrlEncoded(value, false); }

}  // namespace copies
