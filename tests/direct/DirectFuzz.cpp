// Fuzz target of the direct protocol: bytes a server could send, read by our client. The first
// byte picks the reader of the rest: the codecs, packet by packet, a whole session that logs
// in and then gets the bytes as the answer to one query (streaming or buffered), or a login that
// asks for TLS and gets the bytes as the server's side of the TLS handshake. Anything but a
// MySQLError escaping, a crash or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "access/direct/Framing.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "tests/direct/FakeServer.h"

namespace {

using namespace db;
using namespace db::direct;

class Bytes : public ByteSource {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  void Read(char* dst, size_t n) override {
    if (n > bytes_.size()) throw MySQLError(CR_SERVER_LOST, "end of input");
    std::memcpy(dst, bytes_.data(), n);
    bytes_.remove_prefix(n);
  }

 private:
  std::string_view bytes_;
};

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const MySQLError&) {}
}

void Codecs(std::string_view input) {
  Bytes source(input);
  uint8_t sequence = 0;
  std::string payload;
  std::vector<FieldValue> values(8);
  for (;;) {
    try {
      ReadPayload(source, sequence, payload, size_t{1} << 20);
    } catch (const MySQLError&) {
      return;
    }
    Try([&] { ParseServerHandshake(payload); });
    Try([&] { ParseAuthSwitchRequest(payload); });
    Try([&] { ParseOk(payload); });
    Try([&] { ParseErr(payload); });
    Try([&] { ParseEof(payload); });
    Try([&] { ParseColumnDefinition(payload); });
    Try([&] { ParseTextRow(payload, values.data(), payload.size() % values.size() + 1); });
    IsResultTerminator(payload);
  }
}

ConnectParams Params(unsigned port) {
  return {.host = "127.0.0.1",
          .port = port,
          .user = "u",
          .password = "pw",
          .database = "",
          .charset = "utf8mb4",
          .connectTimeoutSec = 5,
          .readTimeoutSec = 5,
          .tls = {},
          .serverKey = {.publicKeyFile = {}, .allowFromServer = true}};
}

void TlsHandshake(std::string_view answer) {
  direct_test::FakeServer server([&](direct_test::Peer& p) {
    direct_test::SendGreeting(p, true);
    p.receive();  // the SSL request
    p.sendRaw(answer);
    p.shutdownWrite();
    p.drainUntilClosed();
  });
  Try([&] { OpenDirectSession(Params(server.port())); });
  server.finish();
}

void OneQuery(std::string_view answer, bool streaming) {
  direct_test::FakeServer server([&](direct_test::Peer& p) {
    direct_test::AcceptAnyLogin(p);
    p.StartCommand();
    p.receive();
    p.sendRaw(answer);
    p.shutdownWrite();
    p.drainUntilClosed();
  });
  const ConnectParams params = Params(server.port());
  Try([&] {
    auto session = OpenDirectSession(params);
    auto result = session->Query("SELECT 1", streaming);
    if (result)
      while (result->Fetch()) {}
    session->Query("SELECT 2", false);  // after the end of the stream: must fail, not hang
  });
  server.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Codecs(rest);
      break;
    case 1:
      OneQuery(rest, true);
      break;
    case 2:
      OneQuery(rest, false);
      break;
    case 3:
      TlsHandshake(rest);
      break;
  }
  return 0;
}
