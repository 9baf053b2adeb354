#pragma once
// The connection phase as a machine over bytes: greeting, the switch to TLS, the handshake
// response and the authentication exchange. It says what to do next (write these bytes, read
// more, start TLS) and never touches a socket; Login() drives it over a connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "access/Session.h"
#include "access/direct/PacketReader.h"
#include "access/direct/Tls.h"

namespace db::direct {

struct LoginResult {
  std::string serverVersion;  // without the "5.5.5-" prefix
  uint32_t clientFlags = 0;
  uint16_t statusFlags = 0;
};

class LoginMachine {
 public:
  struct Step {
    enum Kind {
      kRead,      // more bytes from the server are needed
      kWrite,     // send bytes (framed packets), then ask again
      kStartTls,  // run the TLS handshake with TlsOptionsToUse(), then ask again
      kDone,      // logged in: Result()
    };
    Kind kind;
    std::string_view bytes;  // kWrite: valid until the next call
  };

  // tlsAvailable: whether the TLS the settings may ask for can be had in this build.
  LoginMachine(const ConnectParams& params, uint8_t collation, bool tlsAvailable = TlsAvailable());

  // The next step, taking from the front of input what it uses. Throws MySQLError with the
  // server's code and message when it refuses, or describing what broke the protocol.
  Step Next(std::string_view& input);

  TlsOptions TlsOptionsToUse() const { return {params_.host, params_.tls.Verifies(), params_.tls.caFile}; }
  const LoginResult& Result() const { return result_; }

 private:
  enum class State { kGreeting, kTls, kResponse, kReply, kPublicKey, kDone };

  Step OnGreeting(std::string_view packet);
  // A reply to our answer: the end, or one more exchange (false: nothing to send for it).
  bool OnReply(std::string_view packet);
  bool OnMoreData(std::string_view packet);
  Step Write(std::string_view payload);

  const ConnectParams params_;
  uint8_t collation_;
  bool tlsAvailable_;
  State state_ = State::kGreeting;
  PacketReader packets_;
  LoginResult result_;
  bool overTls_ = false;
  std::string plugin_;
  std::string nonce_;
  std::string response_;  // the handshake response, sent after TLS is up when it is asked for
  int replies_ = 0;
  std::string out_;
};

}  // namespace db::direct
