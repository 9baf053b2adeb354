#pragma once
// Percent-encoding of the parts of an address (RFC 3986): every byte but the unreserved
// characters, and '/' too unless keepSlash (a path whose '/'s separate its folders).
#include <string>

namespace copies {

std::string UrlEncoded(const std::string& text, bool keepSlash);

}  // namespace copies
