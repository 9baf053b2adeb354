/*
 * Checks a run folder before anything is replayed. It reads the manifest, decrypting it when a key
 * is given, and records problems of the whole run: a status other than Complete, no entry of kind
 * Table, or an incomplete script left in the folder. It then hashes every listed script on a pool
 * of threads and compares each hash with the manifest's SHA-256. Each worker takes the next table
 * index from a shared atomic counter and writes only that index's slot, so the workers share no
 * other state. After the join, the slots become, in manifest order, either a passed script or a
 * table problem.
 */
#include "replay/RunCheck.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/AppPaths.h"
#include "platform/NativePath.h"
#include "replay/ByteSource.h"
#include "runfiles/Sha256.h"
#include "sealed/Format.h"

namespace restore {
namespace {

// symlink_status does not follow the link, and the error_code overload turns a missing or
// unreadable path into "not a link" instead of throwing.
bool IsLink(const std::string& path) {
  std::error_code e;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::NativePath(path), e));
}

// An encrypted copy's manifest is small; anything much larger is not one.
constexpr uint64_t kMaxManifestBytes = 64u << 20;

std::string SealedManifestPath(const std::string& folder) {
  return runfiles::ManifestPath(folder) + sealed::kSealedSuffix;
}

// Decrypts the manifest into memory in 64 KiB blocks. It stops with an error once the text passes
// kMaxManifestBytes (64 MiB), so a huge file is never held whole.
runfiles::Manifest ReadSealedManifest(const std::string& folder, const sealed::PrivateKey& key) {
  const std::string path = SealedManifestPath(folder);
  std::error_code e;
  // Checked before opening, so a missing encrypted manifest gets a message saying the copy is not
  // whole, not whatever the source would throw.
  if (!std::filesystem::is_regular_file(platform::NativePath(path), e))
    throw std::runtime_error(path + ": no encrypted manifest: the folder is not a whole encrypted copy");
  SealedSource source(std::make_unique<FileSource>(path), key, path);
  std::string text;
  char block[65536];
  for (size_t n; (n = source.Read(block, sizeof block)) > 0;) {
    text.append(block, n);
    if (text.size() > kMaxManifestBytes) throw std::runtime_error(path + ": too large to be a manifest");
  }
  return runfiles::ParseManifest(text, path);
}

// The SHA-256 of the content, through the decryption when the file is encrypted.
std::string ContentSha256(const std::string& path, const sealed::PrivateKey* key) {
  // With a key, the hash is taken of the decrypted bytes, read in 1 MiB blocks, and a decryption
  // failure throws to the caller.
  if (!key) return runfiles::Sha256OfFile(path);
  SealedSource source(std::make_unique<FileSource>(path), *key, path);
  runfiles::Sha256 sha;
  std::vector<char> block(1 << 20);
  for (size_t n; (n = source.Read(block.data(), block.size())) > 0;) sha.Update({block.data(), n});
  return sha.FinishHex();
}

}  // namespace

// Something must come before the suffix: "x.sql.zst.incompleto" matches, while a file named
// exactly ".sql.incompleto" does not.
bool IsIncompleteScript(std::string_view name) {
  for (std::string_view suffix : {".sql.incompleto", ".sql.zst.incompleto"})
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  return false;
}

// Problems of the whole run are the ones recorded with an empty table name; each table problem
// carries the manifest's table name.
std::vector<FolderProblem> RunProblems(const CheckedFolder& folder) {
  std::vector<FolderProblem> whole;
  for (const FolderProblem& p : folder.problems)
    if (p.table.empty()) whole.push_back(p);
  return whole;
}

// "run/" + "a.sql" and "run" + "a.sql" both give "run/a.sql" with a "/" delimiter.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (platform::EndsWithPathDelimiter(folder)) return folder + name;
  return folder + platform::PathDelimiter() + name;
}

CheckedFolder CheckRunFolder(const std::string& folder, unsigned threads,
                             std::shared_ptr<const sealed::PrivateKey> key) {
  CheckedFolder checked;
  checked.key = key;
  // With a key, every file name gains the sealed suffix: the manifest's and each script's alike.
  const std::string suffix = key ? sealed::kSealedSuffix : "";
  if (const std::string manifest = runfiles::ManifestPath(folder) + suffix; IsLink(manifest))
    throw std::runtime_error(manifest + ": the manifest is a symbolic link, which is not followed; refused");
  std::error_code missing;
  // Without a key, a folder that has only the sealed manifest gets a request for the key, not a
  // missing-manifest error. An error while checking counts as "does not exist".
  if (!key && !std::filesystem::exists(platform::NativePath(runfiles::ManifestPath(folder)), missing) &&
      std::filesystem::exists(platform::NativePath(SealedManifestPath(folder)), missing))
    throw std::runtime_error(folder + ": an encrypted copy; give its private key with --key FILE");
  checked.manifest = key ? ReadSealedManifest(folder, *key) : runfiles::ReadManifest(folder);
  const runfiles::Manifest& m = checked.manifest;
  // A status other than Complete is recorded, not thrown, so the check goes on and reports every
  // problem at once.
  if (m.status != runfiles::RunStatus::Complete)
    checked.problems.push_back(
        {"", runfiles::kManifestFileName,
         std::string("the run did not end whole (status \"") + runfiles::ToText(m.status) + "\")"});
  // Entries of other kinds do not count, so a manifest that lists only views is reported as having
  // nothing to restore.
  if (std::none_of(m.tables.begin(), m.tables.end(),
                   [](const runfiles::ManifestTable& t) { return t.kind == runfiles::ObjectKind::Table; }))
    checked.problems.push_back({"", runfiles::kManifestFileName, "the manifest lists no tables: nothing to restore"});
  std::error_code error;
  // A listing error lands in error and is thrown after the loop.
  for (const auto& entry : std::filesystem::directory_iterator(platform::NativePath(folder), error)) {
    const std::string name = platform::Utf8Path(entry.path().filename());
    if (IsIncompleteScript(name)) checked.problems.push_back({"", name, kIncompleteScriptText});
  }
  if (error) throw std::runtime_error("Cannot list \"" + folder + "\": " + error.message());

  // Hashing is most of the check's time; the files are hashed side by side.
  const size_t count = m.tables.size();
  // One message per manifest entry; an empty slot means the script passed.
  std::vector<std::string> problem(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    // next++ hands each index to exactly one worker; a worker stops once the index reaches count.
    for (size_t i; (i = next++) < count;) {
      const runfiles::ManifestTable& t = m.tables[i];
      // A table whose backup failed is a problem without its file being looked at.
      if (t.error) {
        problem[i] = "the backup of this table failed: " + *t.error;
        continue;
      }
      const std::string path = InFolder(folder, t.file + suffix);
      std::error_code e;
      if (IsLink(path)) {
        problem[i] = kLinkedScriptText;
        continue;
      }
      if (!std::filesystem::is_regular_file(platform::NativePath(path), e)) {
        problem[i] = "the script is missing";
        continue;
      }
      // Read and decryption errors become the table's message, so no exception leaves a thread,
      // which would call std::terminate.
      try {
        if (ContentSha256(path, key.get()) != t.sha256)
          problem[i] = "the script differs from the one the backup wrote (SHA-256)";
      } catch (const std::exception& x) {
        problem[i] = x.what();
      }
    }
  };
  std::vector<std::thread> pool;
  // Between 1 and count workers. For example, threads 8 with 3 tables gives 3: two new threads
  // plus the calling one. With 0 tables or 0 threads it gives 1.
  const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, count));
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  // The index kept for a passed script points into manifest.tables, and its path includes the
  // sealed suffix when there is a key.
  for (size_t i = 0; i < count; ++i) {
    const runfiles::ManifestTable& t = m.tables[i];
    if (problem[i].empty())
      checked.whole.push_back({i, InFolder(folder, t.file + suffix)});
    else
      checked.problems.push_back({t.name, t.file, problem[i]});
  }
  return checked;
}

}  // namespace restore
