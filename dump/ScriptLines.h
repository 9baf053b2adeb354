#pragma once
// The lines of a script as they reach its stream: in the connection's character set, like the
// values; in UTF-8 after a byte-order mark when SET NAMES names utf8; in UTF-16LE after its mark
// under UseUnicode. Each line ends with CR LF.
#include <string>
#include <string_view>

#include "access/CharsetCodec.h"
#include "dump/Stream.h"

namespace dump {

enum class TTextEncoding { ConnectionCharset, Utf8, Utf16LE };

class TScriptLines {
 public:
  // setNames: the character set the script's SET NAMES line names.
  TScriptLines(TStream& stream, const db::TCharsetCodec& codec, bool useUnicode, std::string_view setNames);

  // The encoding's byte-order mark, if it has one: written where a script begins.
  void WriteMark();
  void WriteText(std::u16string_view line);
  // A line built as bytes: in the connection's character set, or in UTF-8 under UseUnicode.
  void WriteBytes(std::string_view line);

 private:
  TStream& stream_;
  const db::TCharsetCodec& codec_;
  TTextEncoding encoding_;
};

}  // namespace dump
