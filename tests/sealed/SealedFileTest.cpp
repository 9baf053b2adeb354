/*
 * Tests the sealed format. Sealer encrypts content to a public key in fixed-size chunks after a
 * header, and Opener decrypts it with the private key; both can be fed in pieces of any size. The
 * tests check the exact sealed size, that content of every size around a chunk boundary comes
 * back, and that sealing is randomized. They also check that every kind of damage is refused with
 * a message that starts with the file's name and says what went wrong. The key-file tests check
 * that both keys' text forms read back and that wrong texts are refused, naming their file.
 */
#include <gtest/gtest.h>

#include <string>

#include "sealed/Format.h"
#include "sealed/Keys.h"
#include "sealed/Sealer.h"

namespace {

using sealed::kChunkPlainBytes;
using sealed::kChunkSealedBytes;
using sealed::kHeaderBytes;

std::string Content(size_t size) {
  std::string text(size, '\0');
  // Deterministic bytes that vary with position, so any byte put in the wrong place makes the
  // round-trip comparison fail.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return text;
}

// Fed and read in pieces of `piece` bytes, so every chunk boundary is crossed on the way.
std::string Seal(const sealed::PublicKey& key, const std::string& plain, size_t piece) {
  sealed::Sealer sealer(key);
  std::string out;
  // Each Add may append sealed bytes to out; Finish is called after the last Add to complete the
  // output.
  for (size_t at = 0; at < plain.size(); at += piece) sealer.Add(std::string_view(plain).substr(at, piece), out);
  sealer.Finish(out);
  return out;
}

std::string Open(const sealed::PrivateKey& key, const std::string& file, size_t piece) {
  // This file name starts every error message, as the damage tests check.
  sealed::Opener opener(key, "clientes.sql.tvx");
  std::string plain;
  for (size_t at = 0; at < file.size(); at += piece) opener.Add(std::string_view(file).substr(at, piece), plain);
  opener.Finish(plain);
  return plain;
}

class SealedFile : public ::testing::Test {
 protected:
  // A fresh key pair for each test.
  sealed::PrivateKey key_ = sealed::PrivateKey::Generate();
};

TEST_F(SealedFile, content_of_every_size_comes_back_whole) {
  for (const size_t size :
       {size_t{0}, size_t{1}, kChunkPlainBytes - 1, kChunkPlainBytes, kChunkPlainBytes + 1, 3 * kChunkPlainBytes + 5})
    for (const size_t piece : {size_t{1000}, size_t{1} << 20}) {
      const std::string plain = Content(size);
      const std::string file = Seal(key_.Public(), plain, piece);
      // Empty content still yields one chunk, so a size of 0 gives a header plus one chunk's
      // overhead; 3 * kChunkPlainBytes + 5 gives 4 chunks.
      const size_t chunks = size == 0 ? 1 : (size + kChunkPlainBytes - 1) / kChunkPlainBytes;
      EXPECT_EQ(file.size(), kHeaderBytes + size + chunks * sealed::kChunkOverheadBytes) << size;
      // Reading in pieces 7 bytes larger than the writing pieces keeps the reader's boundaries out
      // of step with the writer's.
      EXPECT_EQ(Open(key_, file, piece + 7), plain) << size << " in pieces of " << piece;
    }
}

TEST_F(SealedFile, the_same_content_twice_gives_different_files) {
  // Sealing the same content with the same key twice must give different bytes, so each seal draws
  // on fresh randomness.
  EXPECT_NE(Seal(key_.Public(), "abc", 10), Seal(key_.Public(), "abc", 10));
}

std::string Flip(std::string file, size_t at) {
  // XOR with 0x40 always changes the byte, whatever its value.
  file[at] = static_cast<char>(file[at] ^ 0x40);
  return file;
}

struct Damage {
  const char* name;
  std::string (*spoil)(std::string file);
  const char* says;
};

// Each entry damages a good file in one way and gives text that the error must contain. Offsets 9
// and 40 are expected to fall in the header's key id and sealed key. A cut at the header's end or
// at a chunk's end reads as cut short, while a cut inside a chunk fails authentication.
const Damage kDamages[] = {
    {"a changed magic", [](std::string f) { return Flip(f, 0); }, "not an encrypted copy's file"},
    {"a changed key id", [](std::string f) { return Flip(f, 9); }, "encrypted to another key"},
    {"a changed sealed key", [](std::string f) { return Flip(f, 40); }, "does not open with this private key"},
    {"a changed byte in the first chunk", [](std::string f) { return Flip(f, kHeaderBytes + 5); },
     "the part at byte 121 does not authenticate"},
    {"a changed byte in the last chunk", [](std::string f) { return Flip(f, f.size() - 3); }, "does not authenticate"},
    {"two chunks swapped",
     [](std::string f) {
       // Swaps the second and third sealed chunks; each stays whole and authentic on its own, so
       // the refusal must come from something tied to a chunk's place in the file.
       const std::string a = f.substr(kHeaderBytes + kChunkSealedBytes, kChunkSealedBytes);
       const std::string b = f.substr(kHeaderBytes + 2 * kChunkSealedBytes, kChunkSealedBytes);
       return f.replace(kHeaderBytes + kChunkSealedBytes, kChunkSealedBytes, b)
           .replace(kHeaderBytes + 2 * kChunkSealedBytes, kChunkSealedBytes, a);
     },
     "does not authenticate"},
    {"cut inside the header", [](std::string f) { return f.substr(0, 50); }, "cut short"},
    {"cut after the header", [](std::string f) { return f.substr(0, kHeaderBytes); }, "cut short"},
    {"cut at a chunk's end", [](std::string f) { return f.substr(0, kHeaderBytes + 2 * kChunkSealedBytes); },
     "cut short"},
    {"cut inside a chunk", [](std::string f) { return f.substr(0, f.size() - 100); }, "does not authenticate"},
    {"a byte appended", [](std::string f) { return f + "x"; }, "does not authenticate"},
    {"a chunk appended", [](std::string f) { return f + f.substr(kHeaderBytes, kChunkSealedBytes); },
     "does not authenticate"},
};

TEST_F(SealedFile, a_changed_cut_or_extended_file_is_refused_naming_it) {
  const std::string plain = Content(3 * kChunkPlainBytes + 1000);
  // Three full chunks plus a partial one, so there are first, middle and last chunks to damage.
  const std::string good = Seal(key_.Public(), plain, 4096);
  for (const Damage& d : kDamages)
    for (const size_t piece : {size_t{999}, good.size() + 200}) {
      const std::string file = d.spoil(good);
      try {
        Open(key_, file, piece);
        ADD_FAILURE() << d.name << ": accepted";
      } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // rfind from position 0 tests that the message starts with the file name.
        EXPECT_EQ(message.rfind("clientes.sql.tvx: ", 0), 0u) << d.name << ": " << message;
        EXPECT_NE(message.find(d.says), std::string::npos) << d.name << ": " << message;
      }
    }
}

TEST_F(SealedFile, bytes_after_a_full_last_chunk_are_named_as_added) {
  // Content of exactly one chunk, so the extra bytes follow a full last chunk; they must be named
  // as added rather than reported as an authentication failure.
  const std::string file = Seal(key_.Public(), Content(kChunkPlainBytes), 4096) + "more";
  try {
    Open(key_, file, 5000);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bytes were added after its end"), std::string::npos) << e.what();
  }
}

TEST_F(SealedFile, another_private_key_is_named_as_such) {
  const sealed::PrivateKey other = sealed::PrivateKey::Generate();
  const std::string file = Seal(key_.Public(), "rows", 100);
  try {
    Open(other, file, 100);
    ADD_FAILURE() << "opened with another key";
  } catch (const std::runtime_error& e) {
    // The message must give the key id the file was sealed to, taken here from the right key's
    // public half.
    EXPECT_NE(std::string(e.what()).find("encrypted to another key (key id " + key_.Public().Id()), std::string::npos)
        << e.what();
  }
}

TEST(KeyFiles, both_texts_read_back_to_the_same_keys) {
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  const sealed::PrivateKey back = sealed::ParsePrivateKey(sealed::PrivateKeyText(key), "k");
  EXPECT_EQ(back.Secret(), key.Secret());
  EXPECT_EQ(back.Public().bytes, key.Public().bytes);
  EXPECT_EQ(sealed::ParsePublicKey(sealed::PublicKeyText(key.Public()), "k.pub").bytes, key.Public().bytes);
  // Typed back from the sheet with other spacing and line ends.
  std::string typed;
  // Every line end becomes spaces, a CRLF and a blank line, so the parser must tolerate
  // surrounding spaces and empty lines.
  for (const char c : sealed::PrivateKeyText(key)) typed += c == '\n' ? std::string("  \r\n\n") : std::string(1, c);
  EXPECT_EQ(sealed::ParsePrivateKey(typed, "typed").Secret(), key.Secret());
}

TEST(KeyFiles, a_wrong_text_is_refused_naming_the_file) {
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  std::string typo = sealed::PrivateKeyText(key);
  // Finds the start of the last line, skipping the final line end, and changes its first digit;
  // the expected message says the digits no longer match the key id.
  const size_t digit = typo.rfind('\n', typo.size() - 2) + 1;
  typo[digit] = typo[digit] == '0' ? '1' : '0';
  const struct {
    const char* name;
    std::string text;
    bool isPrivate;
    const char* says;
  } cases[] = {
      {"a mistyped digit", typo, true, "do not match its key id"},
      {"a public key given as the private one", sealed::PublicKeyText(key.Public()), true, "not a file of the kind"},
      {"a private key given as the public one", sealed::PrivateKeyText(key), false, "not a file of the kind"},
      {"a digit missing", sealed::PrivateKeyText(key).substr(0, sealed::PrivateKeyText(key).size() - 2), true,
       "64 hexadecimal digits"},
      {"not hexadecimal", "Tarvix Backup public key\n" + std::string(64, 'g') + "\n", false, "64 hexadecimal digits"},
      {"empty", "", false, "empty"},
  };
  for (const auto& c : cases) {
    try {
      if (c.isPrivate)
        sealed::ParsePrivateKey(c.text, "/keys/k");
      else
        sealed::ParsePublicKey(c.text, "/keys/k");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      // Every refusal must start with the path passed in, whichever parse function is called.
      EXPECT_EQ(message.rfind("/keys/k: ", 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
