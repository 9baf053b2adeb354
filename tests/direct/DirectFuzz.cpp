// Fuzz target of the direct protocol: bytes a server could send, read by our client without a
// socket. The first byte picks the reader of the rest and how the bytes arrive (at once, or in
// slices): the codecs, packet by packet; a login whose server replies are the bytes; a session
// that logs in and gets the bytes as the answer to one query (streaming or buffered); or a login
// that asks for TLS and gets the bytes as the server's side of the TLS handshake. Anything but a
// MySQLError escaping, a crash or a hang is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "access/direct/Connection.h"
#include "access/direct/DirectSession.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "access/direct/PacketReader.h"
#include "access/direct/Protocol.h"
#include "access/direct/Socket.h"
#include "tests/direct/Bytes.h"

namespace {

using namespace db;
using namespace db::direct;
using direct_test::Bytes;

// The server's end: serves its bytes in slices, takes whatever the client writes, and closes
// when it has no more.
class FeedChannel final : public Channel {
 public:
  FeedChannel(std::string bytes, size_t slice) : bytes_(std::move(bytes)), slice_(slice) {}
  void ReadExact(char* dst, size_t n, const TimeLimit& limit) override {
    while (Buffered().size() < n) Fill(limit);
    std::memcpy(dst, buffer_.data() + pos_, n);
    pos_ += n;
  }
  void Fill(const TimeLimit&) override {
    if (served_ == bytes_.size()) throw SocketError(SocketError::kClosed);
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t n = std::min(slice_, bytes_.size() - served_);
    buffer_.append(bytes_, served_, n);
    served_ += n;
  }
  void WriteAll(std::string_view, const TimeLimit&) override {}
  std::string_view Buffered() const override { return std::string_view(buffer_).substr(pos_); }
  void Consume(size_t n) override { pos_ += n; }

 private:
  std::string bytes_;
  size_t slice_;
  size_t served_ = 0;
  std::string buffer_;
  size_t pos_ = 0;
};

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const MySQLError&) {}
}

void Codecs(std::string_view input, size_t slice) {
  PacketReader reader(size_t{1} << 20);
  std::vector<FieldValue> values(8);
  std::string buffer;
  while (!input.empty()) {
    const size_t n = std::min(slice, input.size());
    buffer.append(input.substr(0, n));
    input.remove_prefix(n);
    std::string_view at(buffer);
    for (;;) {
      std::optional<std::string_view> p;
      try {
        p = reader.NextPayload(at);
      } catch (const MySQLError&) {
        return;
      }
      if (!p) break;
      const std::string_view payload = *p;
      Try([&] { ParseServerHandshake(payload); });
      Try([&] { ParseAuthSwitchRequest(payload); });
      Try([&] { ParseOk(payload); });
      Try([&] { ParseErr(payload); });
      Try([&] { ParseEof(payload); });
      Try([&] { ParseColumnDefinition(payload); });
      Try([&] { ParseTextRow(payload, values.data(), payload.size() % values.size() + 1); });
      IsResultTerminator(payload);
    }
    buffer.clear();  // the reader takes all it can use
  }
}

std::string Greeting(bool offerTls) {
  const uint32_t caps = cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth | cap::kPluginAuthLenencData |
                        cap::kConnectWithDb | cap::kLongPassword | cap::kLongFlag | cap::kTransactions |
                        cap::kMultiResults | cap::kDeprecateEof | (offerTls ? cap::kSsl : 0);
  return direct_test::GreetingPacket({.caps = caps});
}

ConnectParams Params() {
  return {.host = "127.0.0.1",
          .port = 3306,
          .user = "u",
          .password = "pw",
          .database = "",
          .charset = "utf8mb4",
          .connectTimeout = std::chrono::milliseconds(0),
          .readTimeout = std::chrono::milliseconds(0),
          .tls = {},
          .serverKey = {.publicKeyFile = {}, .allowFromServer = true}};
}

std::unique_ptr<Session> Open(std::string serverBytes, size_t slice) {
  return direct::OpenDirectSession(Connection(std::make_unique<FeedChannel>(std::move(serverBytes), slice)), Params());
}

void Login(std::string_view replies, size_t slice) {
  Try([&] { Open(std::string(replies), slice); });
}

void TlsHandshake(std::string_view answer, size_t slice) {
  Try([&] { Open(Bytes().packet(Greeting(true), 0).str(answer), slice); });
}

void OneQuery(std::string_view answer, bool streaming, size_t slice) {
  const std::string login = Bytes().packet(Greeting(false), 0).packet(direct_test::Ok(), 2);
  Try([&] {
    auto session = Open(login + std::string(answer), slice);
    auto result = session->Query("SELECT 1", streaming);
    if (result)
      while (result->Fetch()) {}
    session->Query("SELECT 2", false);  // after the end of the stream: must fail, not hang
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The high bits: how the bytes arrive, all at once or in slices of a few.
  static constexpr size_t kSlices[] = {size_t{1} << 30, 1, 7, 4096};
  const size_t slice = kSlices[(data[0] >> 4) % 4];
  switch (data[0] % 5) {
    case 0:
      Codecs(rest, slice);
      break;
    case 1:
      OneQuery(rest, true, slice);
      break;
    case 2:
      OneQuery(rest, false, slice);
      break;
    case 3:
      TlsHandshake(rest, slice);
      break;
    case 4:
      Login(rest, slice);
      break;
  }
  return 0;
}
