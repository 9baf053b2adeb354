/*
 * Encodes script lines onto the stream in one encoding fixed at construction: UseUnicode wins,
 * then a SET NAMES of exactly "utf8" (an exact, case-sensitive match), else the connection's
 * character set through the codec. Byte lines pass through unchanged except under UTF-16LE, where
 * they are read as UTF-8 and re-encoded.
 */
#include "dump/ScriptLines.h"

#include "platform/TextEncoding.h"

namespace dump {

TScriptLines::TScriptLines(TStream& stream, const db::TCharsetCodec& codec, bool useUnicode, std::string_view setNames)
    : stream_(stream),
      codec_(codec),
      encoding_(useUnicode           ? TTextEncoding::Utf16LE
                : setNames == "utf8" ? TTextEncoding::Utf8
                                     : TTextEncoding::ConnectionCharset) {}

void TScriptLines::WriteMark() {
  if (encoding_ == TTextEncoding::Utf16LE)
    stream_.WriteBuffer("\xFF\xFE", 2);
  else if (encoding_ == TTextEncoding::Utf8)
    stream_.WriteBuffer("\xEF\xBB\xBF", 3);
}

void TScriptLines::WriteText(std::u16string_view line) {
  std::string bytes;
  switch (encoding_) {
    case TTextEncoding::ConnectionCharset:
      bytes = codec_.EncodeOrReplace(line);
      bytes += "\r\n";
      break;
    case TTextEncoding::Utf8:
      bytes = platform::Utf16ToUtf8(line);
      bytes += "\r\n";
      break;
    case TTextEncoding::Utf16LE:
      platform::AppendUtf16LE(bytes, line);
      // CR LF as UTF-16LE code units, each byte followed by a zero byte; the explicit length 4 is
      // needed because the literal holds NUL bytes.
      bytes.append("\r\0\n\0", 4);
      break;
  }
  stream_.WriteBuffer(bytes.data(), bytes.size());
}

void TScriptLines::WriteBytes(std::string_view line) {
  if (encoding_ == TTextEncoding::Utf16LE) {
    std::u16string text = platform::Utf8ToUtf16(line);
    text += u"\r\n";
    std::string out;
    platform::AppendUtf16LE(out, text);
    stream_.WriteBuffer(out.data(), out.size());
    return;
  }
  stream_.WriteBuffer(line.data(), line.size());
  stream_.WriteBuffer("\r\n", 2);
}

}  // namespace dump
