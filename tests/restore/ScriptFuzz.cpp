// Fuzz target of what tarvix-restore reads from a run folder, which may be damaged or made up:
// the first byte picks the reader of the rest: the script's statements (in pieces of a size the
// second byte picks, both escape modes, a statement cap) with each statement judged as the
// table's and INSERT parsing; the manifest; or a compressed script. Anything but a std::runtime_error escaping, a
// crash or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dump/Zstd.h"
#include "replay/ByteSource.h"
#include "replay/InsertLine.h"
#include "replay/ScriptScreen.h"
#include "replay/SingleScript.h"
#include "replay/StatementReader.h"
#include "runfiles/Manifest.h"

namespace {

void ReadStatements(std::string_view bytes, size_t piece, bool backslashes) {
  restore::StatementReader reader(std::make_unique<restore::TextSource>(std::string(bytes), piece), backslashes,
                                  64 * 1024);
  restore::ScriptScreen screen({"t", "utf8mb4", {101106, true}}, backslashes);
  restore::Statement s;
  while (reader.Next(s)) {
    screen.Check(s);
    reader.SetBackslashEscapes(screen.BackslashEscapes());
    if (const std::optional<restore::InsertLine> line = restore::ParseInsertLine(s)) {
      // The parts lie inside the statement.
      if (line->head.data() < s.text.data() || line->tuple.data() + line->tuple.size() > s.text.data() + s.text.size())
        __builtin_trap();
    }
    restore::TableOfInsert(s.text);
  }
  screen.MissingClosingLines();
}

void Decompress(std::string_view bytes) {
  dump::ZstdDecompressor d;
  char out[4096];
  while (!bytes.empty()) {
    const size_t before = bytes.size();
    const size_t made = d.Step(bytes, out, sizeof out);
    if (made == 0 && bytes.size() == before) break;  // the library takes no more: a cut frame
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  try {
    switch (data[0] % 4) {
      case 0:
      case 1:
        ReadStatements(rest, 1 + data[1] % 64, data[0] % 2 == 0);
        break;
      case 2:
        runfiles::ParseManifest(rest, "manifesto.json");
        break;
      default:
        Decompress(rest);
        restore::TableOfFileName(std::string(rest));
        break;
    }
  } catch (const std::runtime_error&) {}
  return 0;
}
