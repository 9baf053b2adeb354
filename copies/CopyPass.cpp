/*
 * Sends local backup runs to their copy destinations through a queue file below the chosen folder.
 * QueueRun adds one entry per destination for a run. CopyQueued holds a lock file and repeatedly
 * takes the first queue entry not yet tried in this pass. It hands that entry to Attempt, then
 * updates or removes the entry in the queue, logs the outcome and records it in the run's
 * manifest. Attempt saves upload progress into the queue entry as it goes. Entries that are
 * waiting or have failed stay queued for a later pass.
 */
#include "copies/CopyPass.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "run/Retention.h"
#include "run/RunLog.h"
#include "runfiles/Manifest.h"
#include "sealed/Keys.h"

namespace copies {
namespace {

using json = nlohmann::ordered_json;
// Held while a process works through the queue, so two never copy the same run at once.
constexpr const char* kCopierLockName = ".tarvix-copiando.lock";
constexpr std::time_t kSecondsPerHour = 60 * 60;

std::string InFolder(const std::string& folder, const std::string& name) {
  // Adds a delimiter only when the folder lacks one.
  return platform::EndsWithPathDelimiter(folder) ? folder + name : folder + platform::PathDelimiter() + name;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  // Decimal megabytes. For example, 2,500,000 bytes → "2.5 MB".
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string ReadKeyFileText(const std::string& path) {
  // The key is kept as text in each queue entry. Attempt parses it again from there.
  const sealed::PublicKey key = sealed::ReadPublicKeyFile(path);  // throws for a bad one
  return sealed::PublicKeyText(key);
}

// The manifest's "copies": one entry per destination, the last attempt's.
void RecordInManifest(const std::string& runFolder, const CopyOutcome& o, const std::string& keyId, std::time_t now) {
  runfiles::Manifest m = runfiles::ReadManifest(runFolder);
  // Copy records that are not a JSON object are replaced by an empty one. Malformed JSON throws to
  // the caller.
  json copies = m.copiesJson.empty() ? json::object() : json::parse(m.copiesJson);
  if (!copies.is_object()) copies = json::object();
  // Failed and Dropped both map to "falhou". CopyQueued never records Dropped.
  const char* state = o.kind == CopyOutcome::Kind::Whole     ? "completa"
                      : o.kind == CopyOutcome::Kind::Waiting ? "aguardando"
                                                             : "falhou";
  json entry = {{"state", state},
                {"at", runfiles::IsoLocalTime(now)},
                {"encryptedTo", keyId},
                {"filesSent", o.result.filesSent},
                {"filesKept", o.result.filesKept},
                {"bytesSent", o.result.bytesSent}};
  if (!o.reason.empty()) entry["reason"] = o.reason;
  // When a copy to this destination was last whole, kept across later attempts that were not.
  if (o.kind == CopyOutcome::Kind::Whole)
    entry["lastWhole"] = entry["at"];
  else if (const auto old = copies.find(o.destination);
           old != copies.end() && old->is_object() && old->contains("lastWhole"))
    entry["lastWhole"] = (*old)["lastWhole"];
  copies[o.destination] = entry;
  m.copiesJson = copies.dump();
  runfiles::WriteManifest(runFolder, m);
}

// Whether a run below chosenFolder records a whole copy to this destination.
bool WholeCopyOnRecord(const std::string& chosenFolder, const std::string& destination) {
  // Either lastWhole or a state of "completa" counts.
  for (const run::RunFolderEntry& r : run::ListRunFolders(chosenFolder)) {
    try {
      const runfiles::Manifest m = runfiles::ReadManifest(r.path);
      if (m.copiesJson.empty()) continue;
      const json copies = json::parse(m.copiesJson);
      const auto it = copies.find(destination);
      if (it != copies.end() && it->is_object() && (it->contains("lastWhole") || it->value("state", "") == "completa"))
        return true;
    } catch (const std::exception&) {
      // A run whose manifest cannot be read tells nothing of the destination.
    }
  }
  return false;
}

void Log(run::RunLog& log, const CopyOutcome& o) {
  const std::string lead = "cópia para " + o.destination + ": ";
  switch (o.kind) {
    case CopyOutcome::Kind::Whole:
      log.Line(lead + "completa, " + o.run + " (" + std::to_string(o.result.filesSent) + " arquivos enviados, " +
               std::to_string(o.result.filesKept) + " já presentes, " + Megabytes(o.result.bytesSent) + ")");
      for (const std::string& path : o.result.retention.deleted) log.Line(lead + "retenção: apagada a pasta " + path);
      for (const std::string& failure : o.result.retention.failures)
        log.Line(lead + "retenção: não foi possível apagar " + failure);
      return;
    case CopyOutcome::Kind::Waiting:
    case CopyOutcome::Kind::Failed:
    case CopyOutcome::Kind::Dropped:
      log.Line(lead + o.reason);
      return;
  }
}

// One attempt at one queued copy; `entry` is the queue's copy of it, kept up to date on disk.
CopyOutcome Attempt(const std::string& chosenFolder, QueuedCopy entry, int waitHours, const std::atomic<bool>& stop,
                    const runfiles::Clock& clock, const DestinationFactory& open) {
  CopyOutcome o;
  o.run = entry.run;
  o.destination = entry.destination;
  const std::string runFolder = InFolder(chosenFolder, entry.run);
  std::error_code ec;
  // ec keeps errors from throwing, so a manifest that cannot be checked counts as missing and the
  // copy is dropped.
  if (!std::filesystem::exists(runfiles::ManifestPath(runFolder), ec)) {
    o.kind = CopyOutcome::Kind::Dropped;
    o.reason = "abandonada: o backup local " + entry.run + " não existe mais";
    return o;
  }
  CopyJob job;
  job.runFolder = runFolder;
  job.keep = entry.keep;
  job.clock = clock;
  try {
    if (!entry.publicKey.empty()) job.key = sealed::ParsePublicKey(entry.publicKey, kQueueFileName);
    const std::unique_ptr<Destination> destination = open(entry.destination);
    // The destination is told when any earlier run below the folder recorded a whole copy to it.
    if (WholeCopyOnRecord(chosenFolder, entry.destination)) destination->ExpectEarlierCopies();
    StoredFiles stored = entry.stored;
    UploadNotes uploads{entry.uploads, nullptr};
    // Writes the progress so far into the matching queue entry. Both CopyRun and the upload notes
    // call it.
    const auto keepProgress = [&] {
      ChangeQueue(chosenFolder, [&](std::vector<QueuedCopy>& queue) {
        for (QueuedCopy& c : queue)
          if (c.SameCopy(entry)) {
            c.stored = stored;
            c.uploads = uploads.byFile;
          }
      });
    };
    uploads.save = keepProgress;
    destination->KeepUploadNotesIn(&uploads);
    o.result = CopyRun(job, *destination, stored, keepProgress, stop);
    o.kind = CopyOutcome::Kind::Whole;
    return o;
  } catch (const CopyStopped&) {
    // A stop is not an outcome: it leaves Attempt and CopyQueued, and the queue entry is left
    // unchanged.
    throw;
  } catch (const DestinationError& e) {
    o.detail = e.what();
    o.kind = e.Waiting() ? CopyOutcome::Kind::Waiting : CopyOutcome::Kind::Failed;
  } catch (const std::exception& e) {
    o.detail = e.what();
    o.kind = CopyOutcome::Kind::Failed;
  }
  // Measured from when the copy was queued, not from its last attempt.
  const std::time_t waited = clock() - entry.queuedAt;
  // Example: waitHours 24 allows 86,400 seconds of waiting before the copy turns into a failure.
  if (o.kind == CopyOutcome::Kind::Waiting && waited > waitHours * kSecondsPerHour) {
    o.kind = CopyOutcome::Kind::Failed;
    o.reason = "falhou (" + entry.run + "): o destino não está acessível há mais de " + std::to_string(waitHours) +
               " horas: " + o.detail;
  } else if (o.kind == CopyOutcome::Kind::Waiting) {
    o.reason = "aguardando o destino (" + entry.run + "): " + o.detail;
  } else {
    o.reason = "falhou (" + entry.run + "): " + o.detail;
  }
  // True only on the attempt that first moves the entry to Failed.
  o.newlyFailed = o.kind == CopyOutcome::Kind::Failed && entry.state != CopyState::Failed;
  return o;
}

}  // namespace

DestinationFactory DestinationsFor(const RemoteSettings& remote) {
  // Captures the settings by value, so the factory does not depend on the caller's object.
  return [remote](const std::string& name) { return OpenDestination(name, remote); };
}

RemoteSettings RemoteSettingsOf(const run::AdminSettings& ini) {
  RemoteSettings r;
  r.s3.endpoint = ini.copyS3Endpoint;
  // An empty region leaves RemoteSettings' own default in place.
  if (!ini.copyS3Region.empty()) r.s3.region = ini.copyS3Region;
  r.s3.accessKey = ini.copyS3AccessKey;
  r.s3.secretFile = ini.copyS3SecretFile;
  r.s3.caFile = ini.copyS3CaFile;
  r.sftp.keyFile = ini.copySftpKey;
  r.sftp.hostKey = ini.copySftpHostKey;
  return r;
}

CopySettings CopySettingsOf(const run::AdminSettings& ini) {
  CopySettings s;
  s.destinations = ini.copyDestinations;
  s.publicKeyFile = ini.copyPublicKey;
  s.keep = ini.copyKeep;
  s.waitHours = ini.copyWaitHours;
  s.remote = RemoteSettingsOf(ini);
  return s;
}

void QueueRun(const CopySettings& settings, const std::string& chosenFolder, const std::string& runFolder,
              const runfiles::Clock& clock) {
  // Nothing is queued, and no key file is read, when settings.Any() is false.
  if (!settings.Any()) return;
  // Read before the queue changes, so a bad key file throws and nothing is queued.
  const std::string publicKey = settings.publicKeyFile.empty() ? "" : ReadKeyFileText(settings.publicKeyFile);
  ChangeQueue(chosenFolder, [&](std::vector<QueuedCopy>& queue) {
    for (const std::string& destination : settings.destinations) {
      QueuedCopy c;
      c.run = RunName(runFolder);
      c.destination = destination;
      c.publicKey = publicKey;
      c.keep = settings.keep;
      c.queuedAt = clock();
      bool queued = false;
      for (QueuedCopy& old : queue)
        if (old.SameCopy(c)) queued = true;
      if (!queued) queue.push_back(std::move(c));
    }
  });
}

PassReport CopyQueued(const std::string& chosenFolder, int waitHours, const std::atomic<bool>& stop,
                      const runfiles::Clock& clock, const DestinationFactory& open) {
  PassReport report;
  platform::files::HeldFile copier;
  try {
    // Another process holding the lock makes this pass report busy and do nothing.
    if (!copier.TryHold(InFolder(chosenFolder, kCopierLockName))) {
      report.busy = true;
      return report;
    }
  } catch (const platform::files::FileError& e) {
    throw std::runtime_error("Cannot open \"" + InFolder(chosenFolder, kCopierLockName) + "\": " + e.what());
  }
  run::RunLog log(chosenFolder, clock);
  // Each run and destination pair is attempted at most once per pass, so entries that stay queued
  // cannot loop.
  std::set<std::pair<std::string, std::string>> tried;
  for (;;) {
    // Read afresh each time: a run queued meanwhile by another process is taken in this pass.
    std::optional<QueuedCopy> next;
    for (const QueuedCopy& c : ReadQueue(chosenFolder))
      if (!tried.count({c.run, c.destination})) {
        next = c;
        break;
      }
    // The stop flag is checked only between attempts. Attempt itself passes it on to CopyRun.
    if (!next || stop) break;
    tried.insert({next->run, next->destination});
    const CopyOutcome o = Attempt(chosenFolder, *next, waitHours, stop, clock, open);
    const bool done = o.kind == CopyOutcome::Kind::Whole || o.kind == CopyOutcome::Kind::Dropped;
    ChangeQueue(chosenFolder, [&](std::vector<QueuedCopy>& queue) {
      for (QueuedCopy& c : queue)
        if (c.SameCopy(*next)) {
          ++c.attempts;
          // Done entries get this state too, but they are erased just below.
          c.state = o.kind == CopyOutcome::Kind::Waiting ? CopyState::Waiting : CopyState::Failed;
          c.reason = o.reason;
        }
      if (done) std::erase_if(queue, [&](const QueuedCopy& c) { return c.SameCopy(*next); });
    });
    Log(log, o);
    if (o.kind != CopyOutcome::Kind::Dropped) {
      // The key id comes from the queued key text, because the key file may have changed since the
      // run was queued.
      const std::string keyId =
          next->publicKey.empty() ? "" : sealed::ParsePublicKey(next->publicKey, kQueueFileName).Id();
      // A manifest that cannot be written or parsed is logged. The queue and the report still hold
      // the outcome.
      try {
        RecordInManifest(InFolder(chosenFolder, next->run), o, keyId, clock());
      } catch (const std::exception& e) {
        log.Line("cópia para " + o.destination + ": o manifesto de " + o.run + " não registrou a cópia: " + e.what());
      }
    }
    report.outcomes.push_back(o);
  }
  return report;
}

}  // namespace copies
