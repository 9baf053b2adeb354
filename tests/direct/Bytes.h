#pragma once
// A builder of exact byte strings for protocol messages in tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace direct_test {

class Bytes {
 public:
  Bytes& U8(uint8_t v) { return le(v, 1); }
  Bytes& U16(uint16_t v) { return le(v, 2); }
  Bytes& U24(uint32_t v) { return le(v, 3); }
  Bytes& U32(uint32_t v) { return le(v, 4); }
  Bytes& U64(uint64_t v) { return le(v, 8); }
  Bytes& str(std::string_view s) {
    s_.append(s);
    return *this;
  }
  Bytes& nul(std::string_view s) {
    s_.append(s);
    s_.push_back('\0');
    return *this;
  }
  Bytes& zeros(size_t n) {
    s_.append(n, '\0');
    return *this;
  }
  // A length-encoded string whose prefix is the shortest form.
  Bytes& lenenc(std::string_view s) {
    uint64_t n = s.size();
    if (n < 0xFB)
      U8(static_cast<uint8_t>(n));
    else if (n <= 0xFFFF)
      U8(0xFC).U16(static_cast<uint16_t>(n));
    else if (n <= 0xFFFFFF)
      U8(0xFD).U24(static_cast<uint32_t>(n));
    else
      U8(0xFE).U64(n);
    return str(s);
  }
  // A framed packet holding payload.
  Bytes& packet(std::string_view payload, uint8_t seq) {
    return U24(static_cast<uint32_t>(payload.size())).U8(seq).str(payload);
  }
  operator std::string() const { return s_; }
  operator std::string_view() const { return s_; }  // for calls only: views the builder
  const std::string& get() const { return s_; }

 private:
  Bytes& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) s_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  std::string s_;
};

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Protocol messages the fake server and the codec tests share.
inline std::string Ok(uint16_t status = 0x0002, uint8_t header = 0x00) {
  return Bytes().U8(header).U8(0).U8(0).U16(status).U16(0);
}
inline std::string Eof(uint16_t status = 0x0002) { return Bytes().U8(0xFE).U16(0).U16(status); }
inline std::string Err(uint16_t code, std::string_view message) {
  return Bytes().U8(0xFF).U16(code).str("#28000").str(message);
}
// A server's greeting (protocol version 10), its fields as a test needs them.
struct GreetingFields {
  std::string_view version = "5.5.5-10.11.99-MariaDB";
  uint32_t connectionId = 9;
  std::string_view nonce = "0123456789abcdefghij";  // 20 bytes: 8 before the capabilities, 12 after
  uint32_t caps = 0;
  uint8_t charset = 45;
  uint8_t nonceLength = 21;  // as the greeting states it, the NUL included
  std::string_view plugin = "mysql_native_password";
};
inline std::string GreetingPacket(const GreetingFields& g) {
  return Bytes()
      .U8(10)
      .nul(g.version)
      .U32(g.connectionId)
      .str(g.nonce.substr(0, 8))
      .U8(0)
      .U16(g.caps & 0xFFFF)
      .U8(g.charset)
      .U16(0x0002)
      .U16(g.caps >> 16)
      .U8(g.nonceLength)
      .zeros(10)
      .str(g.nonce.substr(8))
      .U8(0)
      .nul(g.plugin);
}
inline std::string ColumnDefinition(std::string_view name, uint8_t type, uint16_t flags = 0, uint16_t charsetnr = 45,
                                    uint32_t length = 40, uint8_t decimals = 0) {
  return Bytes()
      .lenenc("def")
      .lenenc("db1")
      .lenenc("t")
      .lenenc("t_org")
      .lenenc(name)
      .lenenc(std::string(name) + "_org")
      .U8(0x0C)
      .U16(charsetnr)
      .U32(length)
      .U8(type)
      .U16(flags)
      .U8(decimals)
      .U16(0);
}

}  // namespace direct_test
