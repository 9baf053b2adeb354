/*
 * Plays a scripted conversation from both ends. Serve frames each server turn with the script's
 * running sequence id, or passes raw bytes through, and hands it out in slices of chunk_ bytes.
 * Written rebuilds the client's packets from whatever byte runs it is given and checks each
 * packet's sequence id and payload against the next client turn. Command turns reset the sequence
 * to 0 and are skipped only between turns. Only the first failure is kept, and Failures reports it
 * or any leftover. ScriptedChannel turns a channel's reads and writes into Serve and Written on
 * the same script.
 */
#include "tests/direct/Script.h"

#include <algorithm>
#include <cstring>

#include "access/direct/Framing.h"
#include "access/direct/Socket.h"

namespace direct_test {

Turn Server(std::string payload) { return {Turn::kServer, std::move(payload), {}}; }
// Raw turns go out exactly as given, so they can carry bad headers or sequence ids.
Turn ServerRaw(std::string bytes) { return {Turn::kServerRaw, std::move(bytes), {}}; }
Turn Client(std::string payload) { return {Turn::kClient, std::move(payload), {}}; }
Turn ClientWhere(std::function<std::string(std::string_view)> check) { return {Turn::kClient, {}, std::move(check)}; }
Turn Command() { return {Turn::kCommand, {}, {}}; }
Turn StartTls() { return {Turn::kStartTls, {}, {}}; }

namespace {

// At most 64 bytes are shown. Bytes outside printable ASCII, and the backslash, become \xNN so the
// output cannot be misread; e.g. a newline shows as \x0a.
std::string Printable(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes.substr(0, 64)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
  }
  return bytes.size() > 64 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

}  // namespace

void Script::Fail(const std::string& why) {
  // Only the first failure is kept, tagged with the index of the turn being played.
  if (failures_.empty()) failures_ = "turn " + std::to_string(next_) + ": " + why;
}

void Script::SkipCommands() {
  // Commands are skipped only once the current server turn has been fully served, so the sequence
  // is never reset in the middle of a turn.
  while (serving_.empty() && next_ < turns_.size() && turns_[next_].kind == Turn::kCommand) {
    sequence_ = 0;
    ++next_;
  }
}

bool Script::ClientTurnNext() {
  SkipCommands();
  return serving_.empty() && next_ < turns_.size() && turns_[next_].kind != Turn::kServer &&
         turns_[next_].kind != Turn::kServerRaw;
}

bool Script::Ended() {
  SkipCommands();
  return serving_.empty() && next_ == turns_.size();
}

bool Script::Serve(std::string& out) {
  SkipCommands();
  if (serving_.empty()) {
    if (next_ == turns_.size()) return false;
    const Turn& t = turns_[next_];
    if (t.kind == Turn::kServer) {
      // AppendFramed moves sequence_ on by one for each packet it writes.
      db::direct::AppendFramed(serving_, t.bytes, sequence_);
    } else if (t.kind == Turn::kServerRaw) {
      serving_ = t.bytes;
    } else {
      Fail("the client waits for the server where it should " +
           std::string(t.kind == Turn::kStartTls ? "start TLS" : "write"));
      return false;
    }
    ++next_;
    // Only an empty raw turn leaves nothing to serve, and then the next turn is served instead; a
    // framed turn always has at least its 4-byte header.
    if (serving_.empty()) return Serve(out);
  }
  // A chunk_ of 0 serves what remains of the turn all at once.
  const size_t n = chunk_ ? std::min(chunk_, serving_.size()) : serving_.size();
  out.append(serving_, 0, n);
  serving_.erase(0, n);
  return true;
}

void Script::Written(std::string_view bytes) {
  written_.append(bytes);
  while (written_.size() >= 4) {
    const auto* h = reinterpret_cast<const unsigned char*>(written_.data());
    // The length is three little-endian bytes and the fourth byte is the sequence id; e.g. 05 00
    // 00 01 is a 5-byte payload with sequence 1.
    const size_t length = h[0] | size_t{h[1]} << 8 | size_t{h[2]} << 16;
    // A partial packet stays in written_ until more bytes arrive.
    if (written_.size() < 4 + length) return;
    const std::string payload = written_.substr(4, length);
    const uint8_t sequence = h[3];
    written_.erase(0, 4 + length);
    SkipCommands();
    if (!serving_.empty() || next_ == turns_.size() || turns_[next_].kind != Turn::kClient) {
      Fail("the client wrote \"" + Printable(payload) + "\" where it should not");
      // The unexpected packet is dropped, and any packets after it are still parsed.
      continue;
    }
    const Turn& t = turns_[next_++];
    if (sequence != sequence_)
      Fail("client packet with sequence id " + std::to_string(sequence) + ", expected " + std::to_string(sequence_));
    // The sequence advances even after a mismatch, so later packets are checked against the count.
    ++sequence_;
    if (t.check) {
      if (const std::string why = t.check(payload); !why.empty()) Fail(why + " in \"" + Printable(payload) + "\"");
    } else if (payload != t.bytes) {
      Fail("the client wrote \"" + Printable(payload) + "\", expected \"" + Printable(t.bytes) + "\"");
    }
  }
}

void Script::TlsStarted() {
  SkipCommands();
  if (!serving_.empty() || next_ == turns_.size() || turns_[next_].kind != Turn::kStartTls)
    Fail("the client starts TLS where it should not");
  else
    ++next_;
}

std::string Script::Failures(bool expectAllPlayed) const {
  if (!failures_.empty()) return failures_;
  if (!written_.empty()) return "the client wrote part of a packet: " + Printable(written_);
  size_t left = next_;
  while (left < turns_.size() && turns_[left].kind == Turn::kCommand) ++left;
  if (expectAllPlayed && (left < turns_.size() || !serving_.empty()))
    return "the conversation stopped at turn " + std::to_string(left) + " of " + std::to_string(turns_.size());
  return "";
}

void ScriptedChannel::ReadExact(char* dst, size_t n, const db::direct::TimeLimit& limit) {
  while (Buffered().size() < n) Fill(limit);
  std::memcpy(dst, buffer_.data() + pos_, n);
  pos_ += n;
}

void ScriptedChannel::Fill(const db::direct::TimeLimit&) {
  // Consumed bytes are dropped before more are appended, the same way a connection's buffer
  // behaves.
  buffer_.erase(0, pos_);
  pos_ = 0;
  if (!script_.Serve(buffer_)) throw db::direct::SocketError(db::direct::SocketError::kClosed);
}

void ScriptedChannel::WriteAll(std::string_view data, const db::direct::TimeLimit&) { script_.Written(data); }

}  // namespace direct_test
