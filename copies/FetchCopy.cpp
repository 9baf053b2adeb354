/*
 * Brings one run's copy back from a remote destination into a local folder, file by file.
 * FetchCopy first builds the list of wanted files: from the plain copy record when the copy is
 * encrypted, otherwise from the manifest's tables and structure files, followed by the manifest
 * itself. Each name is checked, then its file is streamed through Fetch into a local file while
 * its size and SHA-256 are counted. Those are compared with the recorded facts wherever there are
 * any.
 */
#include "copies/FetchCopy.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "runfiles/CopyRecord.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "runfiles/StructureManifest.h"

namespace copies {
namespace {

struct Wanted {
  std::string name;  // as stored, '/' between a subfolder and its file
  std::optional<StoredFacts> facts;
};

// A false return from Fetch means the file is absent, which for the record or the manifest means
// the folder is not a complete copy.
std::string Text(RemoteDestination& d, const std::string& run, const std::string& name) {
  std::string text;
  if (!d.Fetch(run, name, [&](std::string_view b) { text.append(b); }))
    throw DestinationError(d.Name() + ": " + run + "/" + name + " is not there: not a whole copy of a run");
  return text;
}

// A stored name is one of ours ("NAME" or "estrutura/NAME"), never a way out of the folder.
void CheckName(const std::string& name, const std::string& source) {
  // The rules in order: not empty, no backslash, no "..", no leading slash, and at most one slash.
  // "estrutura/a.sql" passes; "a/b/c", "../x" and "/x" are refused.
  const size_t slash = name.find('/');
  const bool ok = !name.empty() && name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
                  name.front() != '/' && (slash == std::string::npos || name.find('/', slash + 1) == std::string::npos);
  if (!ok) throw DestinationError(source + ": the file name \"" + name + "\" is not one a copy holds");
}

}  // namespace

FetchedCopy FetchCopy(RemoteDestination& d, const std::string& run, bool encrypted, const std::string& folder) {
  std::vector<Wanted> wanted;
  const std::string source = d.Name() + "/" + run;
  if (encrypted) {
    const runfiles::CopyRecord record = runfiles::ParseCopyRecord(Text(d, run, runfiles::kCopyRecordFileName), source);
    for (const runfiles::CopyRecordFile& f : record.files) wanted.push_back({f.name, StoredFacts{f.bytes, f.sha256}});
  } else {
    const std::string text = Text(d, run, runfiles::kManifestFileName);
    const runfiles::Manifest m = runfiles::ParseManifest(text, source + "/" + runfiles::kManifestFileName);
    for (const runfiles::ManifestTable& t : m.tables) wanted.push_back({t.file, StoredFacts{t.bytes, t.sha256}});
    if (!m.structureJson.empty())
      for (const runfiles::StructureFile& f : runfiles::ParseStructure(m.structureJson, source).files)
        wanted.push_back({f.file, StoredFacts{f.bytes, f.sha256}});
    // The manifest is fetched last and has no facts of its own to be compared with.
    wanted.push_back({runfiles::kManifestFileName, std::nullopt});
  }
  FetchedCopy fetched;
  for (const Wanted& w : wanted) {
    CheckName(w.name, source);
    std::string local = w.name;
    // Stored names use '/', so "estrutura/a.sql" becomes a file in the estrutura subfolder of
    // folder.
    std::replace(local.begin(), local.end(), '/', platform::PathDelimiter());
    const std::string path =
        (platform::EndsWithPathDelimiter(folder) ? folder : folder + platform::PathDelimiter()) + local;
    if (const size_t slash = w.name.find('/'); slash != std::string::npos)
      std::filesystem::create_directories(platform::NativePath(path).parent_path());
    platform::files::OutputFile out(path);
    runfiles::Sha256 sha;
    StoredFacts got;
    std::string localError;  // a write that failed here, which the transfer only sees as its end
    bool there = false;
    try {
      there = d.Fetch(run, w.name, [&](std::string_view b) {
        try {
          out.Write(b.data(), b.size());
        } catch (const std::exception& e) {
          localError = "Cannot write \"" + path + "\": " + e.what();
          throw;
        }
        sha.Update(b);
        got.bytes += b.size();
      });
      out.Close();
    } catch (const DestinationError&) {
      // A local write that threw ends the transfer, which reports it as a DestinationError; the
      // saved message turns it back into a std::runtime_error, so the local side is blamed.
      if (!localError.empty()) throw std::runtime_error(localError);
      throw;
    }
    if (!there) throw DestinationError(source + "/" + w.name + " is not there: not a whole copy of a run");
    got.sha256 = sha.FinishHex();
    // Size and hash are compared together through StoredFacts' defaulted equality; a file without
    // facts is only counted.
    if (w.facts && got != *w.facts)
      throw DestinationError(source + "/" + w.name + ": the bytes that came back differ from the copy's record (size " +
                             std::to_string(got.bytes) + ", expected " + std::to_string(w.facts->bytes) +
                             "); not restored");
    ++fetched.files;
    fetched.bytes += got.bytes;
  }
  return fetched;
}

}  // namespace copies
