#include "copies/CopyRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/BlockWriter.h"
#include "platform/FileCalls.h"
#include "runfiles/CopyRecord.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "runfiles/StructureManifest.h"
#include "sealed/Format.h"
#include "sealed/Sealer.h"

namespace copies {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

std::string InFolder(const std::string& folder, const std::string& name) {
  return platform::EndsWithPathDelimiter(folder) ? folder + name : folder + platform::PathDelimiter() + name;
}

// Hands out a file's or a text's bytes block by block.
using ReadBlock = std::function<size_t(char* out, size_t size)>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class Sender {
 public:
  Sender(const CopyJob& job, Destination& destination, const std::atomic<bool>& stop)
      : job_(job), destination_(destination), stop_(stop), run_(RunName(job.runFolder)), block_(kBlockBytes) {}

  const std::string& Run() const { return run_; }

  // Stores the bytes under storedName, checked; returns what is stored and the SHA-256 of the
  // content before encryption.
  StoredFacts Send(const std::string& storedName, const ReadBlock& read, bool seal, std::string& plainSha) {
    Written written = Write(storedName, read, seal, plainSha);
    const StoredFacts facts = written.facts;
    Check(storedName, std::move(written));
    Count(facts);
    return facts;
  }

  // A file whose bytes have all been handed to the destination, not yet closed.
  struct Written {
    StoredFacts facts;
    std::unique_ptr<DestinationWriter> writer;
  };

  // Writes the bytes under storedName's temporary name; returns what was written and the SHA-256
  // of the content before encryption. Check closes it and gives it its name.
  Written Write(const std::string& storedName, const ReadBlock& read, bool seal, std::string& plainSha) {
    std::unique_ptr<DestinationWriter> writer = destination_.Create(run_, storedName);
    runfiles::Sha256 plain, storedSha;
    StoredFacts facts;
    {
      // The destination's writes and the stored bytes' hash go on a thread of their own while
      // this one reads, hashes and encrypts the next block.
      platform::BlockWriter out(kBlockBytes, [&](const char* data, size_t size) {
        const std::string_view bytes(data, size);
        writer->Write(bytes);
        storedSha.Update(bytes);
        facts.bytes += size;
      });
      auto hand = [&](std::string_view bytes) {
        while (!bytes.empty()) {
          platform::Block b = out.Take();
          b.size = std::min(bytes.size(), kBlockBytes);
          std::memcpy(b.bytes.get(), bytes.data(), b.size);
          bytes.remove_prefix(b.size);
          out.Hand(std::move(b));
        }
      };
      std::optional<sealed::Sealer> sealer;
      if (seal) sealer.emplace(*job_.key);
      std::string sealedBytes;
      for (;;) {
        if (stop_) throw CopyStopped();
        if (!sealer) {
          // Read straight into the block that goes out.
          platform::Block b = out.Take();
          b.size = read(b.bytes.get(), kBlockBytes);
          const bool end = b.size == 0;
          out.Hand(std::move(b));
          if (end) break;
          continue;
        }
        const size_t n = read(block_.data(), block_.size());
        if (n == 0) break;
        const std::string_view bytes(block_.data(), n);
        plain.Update(bytes);
        sealedBytes.clear();
        sealer->Add(bytes, sealedBytes);
        hand(sealedBytes);
      }
      if (sealer) {
        sealedBytes.clear();
        sealer->Finish(sealedBytes);
        hand(sealedBytes);
      }
      out.Finish();
    }
    facts.sha256 = storedSha.FinishHex();
    // Unencrypted, the content is what is stored: one hash serves both.
    plainSha = seal ? plain.FinishHex() : facts.sha256;
    return {facts, std::move(writer)};
  }

  // Closes the written file (its bytes reach the device), reads it back from the destination and
  // names it when it is what was written. Touches only that file: may run on another thread
  // while the next one is written, where the destination allows it, so that waiting for the
  // device overlaps the next file's reading and encryption.
  void Check(const std::string& storedName, Written written) const {
    written.writer->Close();
    written.writer.reset();
    const std::optional<StoredFacts> back = destination_.ReadBack(run_, storedName, true);
    if (!back || *back != written.facts)
      throw DestinationError(destination_.Name() + ": " + storedName +
                             " reads back other than it was written (size or SHA-256); not counted as copied");
    destination_.Commit(run_, storedName);
  }

  void Count(const StoredFacts& stored) { sent_ += stored.bytes; }

  uint64_t BytesSent() const { return sent_; }

 private:
  const CopyJob& job_;
  Destination& destination_;
  const std::atomic<bool>& stop_;
  std::string run_;
  std::vector<char> block_;
  uint64_t sent_ = 0;
};

ReadBlock FromText(const std::string& text) {
  auto at = std::make_shared<size_t>(0);
  return [&text, at](char* out, size_t size) {
    const size_t n = std::min(size, text.size() - *at);
    std::memcpy(out, text.data() + *at, n);
    *at += n;
    return n;
  };
}

std::string ReadWhole(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::files::OpenForReading(path));
  if (!file) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  std::string text;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) text.append(block, n);
  if (std::ferror(file.get())) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
  return text;
}

}  // namespace

std::string RunName(const std::string& runFolder) {
  std::string path = runFolder;
  while (platform::EndsWithPathDelimiter(path)) path.pop_back();
  const size_t slash = path.find_last_of(platform::PathDelimiter() == '\\' ? "\\/" : "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CopyResult CopyRun(const CopyJob& job, Destination& destination, StoredFiles& stored,
                   const std::function<void()>& onStored, const std::atomic<bool>& stop) {
  // The manifest as it stands now is the one the copy carries.
  const std::string manifestText = ReadWhole(runfiles::ManifestPath(job.runFolder));
  const runfiles::Manifest manifest = runfiles::ParseManifest(manifestText, runfiles::ManifestPath(job.runFolder));
  if (manifest.status != runfiles::RunStatus::Complete)
    throw std::runtime_error(job.runFolder + ": the run is not complete (status \"" +
                             runfiles::ToText(manifest.status) + "\"); only a complete run is copied");
  destination.CheckReachable();
  Sender sender(job, destination, stop);
  destination.PrepareRun(sender.Run());
  const bool seal = job.key.has_value();
  const std::string suffix = seal ? sealed::kSealedSuffix : "";
  CopyResult result;
  runfiles::CopyRecord record;

  // A file counts as there when it reads back as the earlier attempt stored it, or (a plain
  // copy) as the manifest describes it.
  auto alreadyThere = [&](const std::string& name, const std::optional<StoredFacts>& expected) {
    std::optional<StoredFacts> want = expected;
    if (const auto it = stored.find(name); it != stored.end()) want = it->second;
    if (!want) return false;
    const std::optional<StoredFacts> back = destination.ReadBack(sender.Run(), name, false);
    if (back != want) return false;
    stored[name] = *back;
    return true;
  };
  auto keep = [&](const std::string& name, const StoredFacts& facts) {
    stored[name] = facts;
    record.files.push_back({name, facts.bytes, facts.sha256});
    onStored();
  };

  // The scripts, then the structure files ("estrutura/…", named with '/'), each as the manifest
  // lists it.
  std::vector<runfiles::StructureFile> files;
  for (const runfiles::ManifestTable& t : manifest.tables) files.push_back({t.file, t.bytes, t.sha256});
  if (!manifest.structureJson.empty())
    for (runfiles::StructureFile& f :
         runfiles::ParseStructure(manifest.structureJson, runfiles::ManifestPath(job.runFolder)).files)
      files.push_back(std::move(f));

  // Where the destination allows it, the file sent last is read back and named while the next
  // one goes out: the read-back waits on the device, the next file's reading and encryption on
  // the processor.
  struct Checking {
    std::string name;
    StoredFacts facts;
    std::future<void> done;
  };
  std::optional<Checking> checking;
  auto sent = [&](const std::string& name, const StoredFacts& facts) {
    sender.Count(facts);
    ++result.filesSent;
    keep(name, facts);
  };
  auto settle = [&] {
    if (!checking) return;
    Checking last = std::move(*checking);
    checking.reset();
    last.done.get();  // the check's failure, if any
    sent(last.name, last.facts);
  };

  try {
    for (const runfiles::StructureFile& t : files) {
      const std::string name = t.file + suffix;
      const std::optional<StoredFacts> plainFacts =
          seal ? std::nullopt : std::optional<StoredFacts>(StoredFacts{t.bytes, t.sha256});
      if (alreadyThere(name, plainFacts)) {
        settle();  // the copy record lists the files in order
        ++result.filesKept;
        record.files.push_back({name, stored[name].bytes, stored[name].sha256});
        continue;
      }
      std::string local = t.file;
      std::replace(local.begin(), local.end(), '/', platform::PathDelimiter());
      const std::string path = InFolder(job.runFolder, local);
      std::unique_ptr<std::FILE, FileCloser> file(platform::files::OpenForReading(path));
      if (!file) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
      std::string plainSha;
      Sender::Written written = sender.Write(
          name,
          [&](char* out, size_t size) {
            const size_t n = std::fread(out, 1, size, file.get());
            if (n == 0 && std::ferror(file.get()))
              throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
            return n;
          },
          seal, plainSha);
      // What went out must be what the run wrote: a script changed since is not passed on.
      if (plainSha != t.sha256)
        throw std::runtime_error(path + ": differs from the SHA-256 its manifest records; not copied");
      settle();
      const StoredFacts facts = written.facts;
      if (destination.ChecksWhileWriting()) {
        checking =
            Checking{name, facts, std::async(std::launch::async, [&sender, name, w = std::move(written)]() mutable {
                       sender.Check(name, std::move(w));
                     })};
      } else {
        sender.Check(name, std::move(written));
        sent(name, facts);
      }
    }
  } catch (...) {
    try {
      settle();  // a file whole before the failure stays on record, not sent again
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  settle();  // the manifest goes last, once every file is whole

  std::string ignored;
  const std::string manifestName = std::string(runfiles::kManifestFileName) + suffix;
  keep(manifestName, sender.Send(manifestName, FromText(manifestText), seal, ignored));
  ++result.filesSent;
  if (seal) {
    record.database = manifest.database;
    record.serverHost = manifest.serverHost;
    record.serverPort = manifest.serverPort;
    record.status = manifest.status;
    record.startedAt = manifest.startedAt;
    record.endedAt = manifest.endedAt;
    record.keyId = job.key->Id();
    const std::string recordText = runfiles::SerializeCopyRecord(record);
    stored[runfiles::kCopyRecordFileName] =
        sender.Send(runfiles::kCopyRecordFileName, FromText(recordText), false, ignored);
    ++result.filesSent;
  }
  result.bytesSent = sender.BytesSent();
  if (job.keep > 0) result.retention = destination.KeepNewest(sender.Run(), job.keep, job.clock);
  return result;
}

}  // namespace copies
