#pragma once
// Text in a server character set: the statements and names a connection exchanges are in the
// connection's character set, whatever the system's code page is.
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePages.h"

namespace db {

class TCharsetCodec {
 public:
  // The server's character set name ("utf8mb4", "latin1", "big5", ...), without regard to case.
  explicit TCharsetCodec(std::string_view charset);

  const std::string& Charset() const { return charset_; }
  // nullopt when a character has no code in the character set.
  std::optional<std::string> Encode(std::u16string_view text) const;
  // Characters without a code become '?', as the server's own conversion writes them.
  std::string EncodeOrReplace(std::u16string_view text) const;
  // Bytes that are not a character of the set become U+FFFD.
  std::u16string Decode(std::string_view bytes) const;

 private:
  std::string charset_;  // lower case
  bool utf8_ = false;
  bool latin1_ = false;
  std::optional<platform::CodePage> page_;  // the system's converter; none: ASCII only
};

}  // namespace db
