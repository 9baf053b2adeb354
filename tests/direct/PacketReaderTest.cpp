// Packets from bytes as they arrive: whole payloads and pieces, however the bytes are cut.
#include <gtest/gtest.h>

#include <string>

#include "access/MySQLError.h"
#include "access/direct/Framing.h"
#include "access/direct/PacketReader.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::ErrorCode;

// Feeds wire to reader in slices of chunk bytes (0: all at once), collecting whole payloads.
std::vector<std::string> Payloads(PacketReader& reader, std::string_view wire, size_t chunk) {
  // The buffer starts empty, so the first pass drains nothing and only feeds. Each pass drains
  // every whole payload, then feeds the next slice, so the loop ends only after the last slice has
  // been drained.
  std::vector<std::string> out;
  std::string buffer;  // as a connection's: what the reader did not take stays
  size_t fed = 0;
  for (;;) {
    std::string_view input(buffer);
    while (const std::optional<std::string_view> p = reader.NextPayload(input)) out.emplace_back(*p);
    buffer = std::string(input);  // the reader takes all it can use
    // Every byte handed to the reader must be consumed, even a partial packet's, which the reader
    // keeps inside itself.
    EXPECT_EQ(buffer, "");
    if (fed == wire.size()) return out;
    // A chunk of 0 feeds the rest at once; otherwise slices are cut as min(chunk, remaining), e.g.
    // 10 bytes in chunks of 3 go in as 3, 3, 3, 1.
    const size_t n = chunk ? std::min(chunk, wire.size() - fed) : wire.size() - fed;
    buffer.append(wire.substr(fed, n));
    fed += n;
  }
}

// The payload's length, and the slice size its wire bytes are fed in (0 for all at once).
struct SizeCase {
  size_t size;
  size_t chunk;
};

class PacketRoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PacketRoundTrip, SplitsAtMaxPacketSizeAndJoins) {
  const auto [size, chunk] = GetParam();
  std::string payload(size, 'x');
  // Stamping each 4093rd byte with its index makes a payload that was rejoined in the wrong order
  // differ from the original.
  for (size_t i = 0; i < size; i += 4093) payload[i] = static_cast<char>(i);
  std::string wire;
  uint8_t seq = 250;  // wraps past 255 for the large ones
  AppendFramed(wire, payload, seq);
  // An exact multiple of kMaxPacketSize ends with an empty piece: a size of 0 gives 1 piece, and a
  // size of kMaxPacketSize gives 2. Each piece takes one sequence id, which is why seq has moved
  // on by `pieces` (as a uint8_t).
  const size_t pieces = size / kMaxPacketSize + 1;
  EXPECT_EQ(wire.size(), size + pieces * kHeaderSize);
  EXPECT_EQ(seq, static_cast<uint8_t>(250 + pieces));
  // Every piece but the last is full; the last is shorter (possibly empty).
  EXPECT_EQ(ParseHeader(std::string_view(wire).substr(0, 4)).length, std::min(size, kMaxPacketSize));
  // Followed by a small packet, which must come out on its own.
  uint8_t after = seq;
  // `after` continues the numbering from where the large payload left off, so the reader must
  // track the sequence across both payloads.
  AppendFramed(wire, "next", after);

  PacketReader reader;
  // The reader must expect the same first sequence id the writer used.
  reader.Sequence() = 250;
  const std::vector<std::string> got = Payloads(reader, wire, chunk);
  ASSERT_EQ(got.size(), 2u);
  // EXPECT_TRUE keeps strings that may be megabytes long out of the failure message.
  EXPECT_TRUE(got[0] == payload);
  EXPECT_EQ(got[1], "next");
  EXPECT_EQ(reader.Sequence(), after);
}

// The cases cover an empty payload fed whole and byte by byte, and sizes just below, at and above
// the packet limit and at twice it, with slices that both do and do not line up with headers.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketRoundTrip,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{0, 1}, SizeCase{1, 1}, SizeCase{300, 7},
                                           SizeCase{kMaxPacketSize - 1, 0}, SizeCase{kMaxPacketSize, 0},
                                           SizeCase{kMaxPacketSize, 65536}, SizeCase{kMaxPacketSize + 1, 3000},
                                           SizeCase{2 * kMaxPacketSize, 0}));

TEST(PacketReader, PiecesCoverThePayloadAndMarkItsEnd) {
  const std::string payload = std::string(kMaxPacketSize, 'a') + "bc";
  std::string wire;
  uint8_t seq = 0;
  AppendFramed(wire, payload, seq);
  for (const size_t chunk : {size_t{1} << 16, size_t{4099}}) {
    PacketReader reader;
    std::string joined;
    size_t pieces = 0;
    bool last = false;
    // Slices go straight to NextPiece with no carried buffer, so each piece must be a view into
    // the slice it came from.
    for (size_t fed = 0; fed < wire.size() && !last; fed += chunk) {
      std::string_view input = std::string_view(wire).substr(fed, chunk);
      while (const std::optional<PayloadPiece> piece = reader.NextPiece(input)) {
        ASSERT_FALSE(last);
        EXPECT_LE(piece->bytes.size(), chunk);
        joined.append(piece->bytes);
        last = piece->last;
        ++pieces;
        if (last) break;
      }
    }
    EXPECT_TRUE(last);
    EXPECT_TRUE(joined == payload);
    // Pieces break at slice edges as well as packet edges, so they outnumber the whole slices.
    EXPECT_GT(pieces, wire.size() / chunk);
  }
}

// A full-size packet does not finish a payload. The reader consumes it yet gives nothing until the
// empty packet with sequence 1 arrives, and then the payload is kMaxPacketSize bytes.
TEST(PacketReader, ExactMultipleWaitsForTheEmptyPiece) {
  const std::string wire = Bytes().packet(std::string(kMaxPacketSize, 'a'), 0);
  PacketReader reader;
  std::string_view input(wire);
  EXPECT_FALSE(reader.NextPayload(input));
  EXPECT_TRUE(input.empty());
  const std::string empty = Bytes().packet("", 1);
  std::string_view rest(empty);
  const std::optional<std::string_view> p = reader.NextPayload(rest);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), kMaxPacketSize);
}

// "over the cap" fails on the header alone (length 100 against a cap of 99). "joined over the cap"
// fails because a full packet plus 2 more bytes exceeds kMaxPacketSize + 1. Every case is tried
// through both NextPayload and NextPiece.
TEST(PacketReader, ErrorsOfTheStream) {
  struct Case {
    const char* name;
    std::string wire;
    size_t cap;
    unsigned code;
  };
  const Case cases[] = {
      {"wrong first sequence", Bytes().packet("abc", 3), kMaxPayloadSize, CR_MALFORMED_PACKET},
      {"wrong second sequence", Bytes().packet(std::string(kMaxPacketSize, 'a'), 0).packet("b", 2), kMaxPayloadSize,
       CR_MALFORMED_PACKET},
      {"over the cap", Bytes().U24(100).U8(0), 99, CR_NET_PACKET_TOO_LARGE},
      {"joined over the cap", Bytes().packet(std::string(kMaxPacketSize, 'a'), 0).U24(2).U8(1), kMaxPacketSize + 1,
       CR_NET_PACKET_TOO_LARGE},
  };
  for (const Case& c : cases) {
    for (const bool pieces : {false, true}) {
      PacketReader reader(c.cap);
      std::string_view input(c.wire);
      EXPECT_EQ(ErrorCode([&] {
                  if (pieces)
                    while (reader.NextPiece(input)) {}
                  else
                    reader.NextPayload(input);
                }),
                c.code)
          << c.name << (pieces ? " (pieces)" : "");
    }
  }
}

// The message gives the sequence id received first and the one expected second.
TEST(PacketReader, OutOfOrderMessageNamesBothIds) {
  const std::string wire = Bytes().packet("x", 7);
  PacketReader reader;
  reader.Sequence() = 1;
  std::string_view input(wire);
  try {
    reader.NextPayload(input);
    FAIL();
  } catch (const MySQLError& e) {
    EXPECT_STREQ(e.what(), "Packets out of order (got 7, expected 1)");
  }
}

}  // namespace
}  // namespace db::direct
