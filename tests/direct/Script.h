#pragma once
// A conversation as a table of turns, played without a socket: what the server sends and what
// the client must write, in order. The server's packets get their sequence ids from their place
// in the conversation (a command's turns count from 0, as the protocol's do).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "access/direct/Channel.h"

namespace direct_test {

struct Turn {
  enum Kind {
    kServer,     // the server sends this payload (as one packet, or several for a large one)
    kServerRaw,  // ... these bytes as they stand (a broken header, a packet cut short)
    kClient,     // the client writes a packet whose payload `check` accepts (empty: any)
    kCommand,    // a new command starts: sequence ids count from 0 again
    kStartTls,   // the client switches to TLS here (login machines only)
  };
  Kind kind;
  std::string bytes;                                   // kServer, kServerRaw; kClient: the payload expected
  std::function<std::string(std::string_view)> check;  // kClient: empty when it accepts; else why not
};

Turn Server(std::string payload);
Turn ServerRaw(std::string bytes);
// A client packet with exactly this payload.
Turn Client(std::string payload);
// A client packet that check accepts (returns "") or refuses (returns why).
Turn ClientWhere(std::function<std::string(std::string_view)> check);
Turn Command();
Turn StartTls();

class Script {
 public:
  explicit Script(std::vector<Turn> turns, size_t chunk = 0) : turns_(std::move(turns)), chunk_(chunk) {}

  // The next bytes the server sends (at most chunk at a time), or nothing when the client must
  // write first or the conversation has ended.
  bool Serve(std::string& out);
  // The client wrote these bytes: framed packets, checked against the turns.
  void Written(std::string_view bytes);
  // The client starts TLS here.
  void TlsStarted();
  // What went wrong, or empty: a refused write, a turn out of order, turns left over.
  std::string Failures(bool expectAllPlayed = true) const;
  bool ClientTurnNext();
  bool Ended();

 private:
  void SkipCommands();
  void Fail(const std::string& why);

  std::vector<Turn> turns_;
  size_t chunk_;
  size_t next_ = 0;
  std::string serving_;  // the current server turn's framed bytes not yet served
  std::string written_;  // client bytes not yet a whole packet
  uint8_t sequence_ = 0;
  std::string failures_;
};

// A channel whose far end is a script: reads are served from its server turns, writes are
// checked against its client turns. The end of the script is a connection the server closed.
class ScriptedChannel final : public db::direct::Channel {
 public:
  explicit ScriptedChannel(Script& script) : script_(script) {}
  void ReadExact(char* dst, size_t n, const db::direct::TimeLimit& limit) override;
  void Fill(const db::direct::TimeLimit& limit) override;
  void WriteAll(std::string_view data, const db::direct::TimeLimit& limit) override;
  std::string_view Buffered() const override { return std::string_view(buffer_).substr(pos_); }
  void Consume(size_t n) override { pos_ += n; }

 private:
  Script& script_;
  std::string buffer_;
  size_t pos_ = 0;
};

}  // namespace direct_test
