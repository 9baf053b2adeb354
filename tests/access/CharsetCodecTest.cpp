// Statements and names in the connection's character set, both ways.
#include <gtest/gtest.h>

#include "access/CharsetCodec.h"

namespace {

// One case: a character set name, the text, the bytes that text must encode to, and whether it
// encodes at all.
struct CodecCase {
  const char* charset;
  std::u16string text;
  std::string bytes;  // "" with encodes false: no code for a character
  bool encodes;
};

class Codec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(Codec, encodes_and_decodes) {
  const CodecCase& c = GetParam();
  const db::TCharsetCodec codec(c.charset);
  const std::optional<std::string> bytes = codec.Encode(c.text);
  ASSERT_EQ(bytes.has_value(), c.encodes);
  // A failed encode leaves no bytes, so the decode check runs only for text that encodes.
  if (!c.encodes) return;
  EXPECT_EQ(*bytes, c.bytes);
  // Decoding the expected bytes must give back the original text, so each case checks both
  // directions.
  EXPECT_EQ(codec.Decode(c.bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Codec,
                         ::testing::Values(CodecCase{"utf8mb4", u"preço 😀", "pre\xC3\xA7o \xF0\x9F\x98\x80", true},
                                           CodecCase{"UTF8", u"ação", "a\xC3\xA7\xC3\xA3o", true},
                                           CodecCase{"latin1", u"preço €", "pre\xE7o \x80", true},
                                           CodecCase{"latin1", u"日本", "", false},
                                           // The five bytes Windows-1252 leaves undefined are C1 controls.
                                           CodecCase{"latin1", u"\u0081\u008D\u008F\u0090\u009D\u0178\u00FF",
                                                     "\x81\x8D\x8F\x90\x9D\x9F\xFF", true},
                                           CodecCase{"cp1251", u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", true},
                                           CodecCase{"big5", u"中文", "\xA4\xA4\xA4\xE5", true},
                                           CodecCase{"swe7", u"abc", "abc", true}, CodecCase{"swe7", u"å", "", false}));

TEST(CodecReplacement, characters_without_a_code_become_a_question_mark) {
  const db::TCharsetCodec latin1("latin1");
  // ç becomes the single byte E7, while 日 and 😀 each become one '?', even though 😀 takes two
  // UTF-16 units, and x is kept.
  EXPECT_EQ(latin1.EncodeOrReplace(u"ç日😀x"), "\xE7??x");
  EXPECT_EQ(latin1.Decode("\xE7"), u"ç");
  // Decoding does not fail on a byte sequence with no character: 'a' survives and the stray FF
  // decodes to U+FFFD.
  EXPECT_EQ(db::TCharsetCodec("big5").Decode("a\xFF"), u"a\uFFFD");
}

}  // namespace
