/*
 * Finds which table a lone script belongs to: first by reading its statements for an INSERT's
 * table, then by undoing the escapes of its file name.
 */
#include "replay/SingleScript.h"

#include <filesystem>
#include <stdexcept>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "replay/ByteSource.h"
#include "replay/InsertLine.h"
#include "replay/ScriptCheck.h"
#include "replay/StatementReader.h"
#include "runfiles/ScriptFileName.h"

namespace restore {
namespace {

// The value of one hexadecimal digit in either case, -1 for any other byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string TableOfFileName(const std::string& fileName) {
  constexpr std::string_view kExtension = ".sql";
  std::string_view stem(fileName);
  // The compressed suffix is dropped first, so the .sql extension is checked on what remains.
  if (stem.ends_with(runfiles::kCompressedSuffix)) stem.remove_suffix(runfiles::kCompressedSuffix.size());
  if (stem.size() <= kExtension.size() || !stem.ends_with(kExtension)) return {};
  const std::u16string wide = platform::Utf8ToUtf16(stem.substr(0, stem.size() - kExtension.size()));
  std::u16string name;
  for (size_t i = 0; i < wide.size(); ++i) {
    int code = -1;
    // An escape needs four more code units after '@'; in "a@002fb" the digits 002f give 47, the
    // code unit of '/', so the name reads "a/b".
    if (wide[i] == u'@' && i + 4 < wide.size()) {
      code = 0;
      for (size_t k = 1; k <= 4 && code >= 0; ++k) {
        const int d = wide[i + k] < 128 ? HexDigit(static_cast<char>(wide[i + k])) : -1;
        code = d < 0 ? -1 : code * 16 + d;
      }
    }
    // An '@' without four hexadecimal digits after it is kept as it stands.
    if (code >= 0) {
      name += static_cast<char16_t>(code);
      i += 4;
    } else {
      name += wide[i];
    }
  }
  return platform::Utf16ToUtf8(name);
}

ScriptTable TableOfScript(const std::string& path, size_t maxStatement) {
  // Statements are read with backslash escapes on; reading stops at the first statement that
  // TableOfInsert finds a table in, so the rest of the file is not read.
  StatementReader reader(OpenScript(path), true, maxStatement);
  Statement s;
  try {
    while (reader.Next(s)) {
      std::string table = TableOfInsert(s.text);
      if (!table.empty()) return {table, true};
    }
  } catch (const StatementTooLong& e) {
    // The path is added to the too-long error; other errors pass through as they are.
    throw std::runtime_error(TooLongText(path, e));
  }
  std::string table = TableOfFileName(platform::Utf8Path(platform::NativePath(path).filename()));
  if (table.empty()) throw std::runtime_error("\"" + path + "\": no INSERT line and no .sql file name tells its table");
  return {table, false};
}

}  // namespace restore
