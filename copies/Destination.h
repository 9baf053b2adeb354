#pragma once
// Where a copy of a run goes. The copy engine speaks to every kind of place (a folder now:
// a network share, a pen drive, any path) through this interface. Each stored file is written
// under a temporary name, read back, and only then given its name; a copy's files live in a
// folder named after the run, below the destination.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/Retention.h"
#include "runfiles/RunFolder.h"

namespace copies {

struct StoredFacts {
  uint64_t bytes = 0;
  std::string sha256;
  bool operator==(const StoredFacts&) const = default;
};

// Failures of a destination: `Waiting` when the place is not there at all (a pen drive not
// plugged in, a share not reachable), otherwise a refusal (full, read-only, a link, gone
// mid-file). The message is English, naming the path and the system's reason.
class DestinationError : public std::runtime_error {
 public:
  DestinationError(const std::string& message, bool waiting = false) : std::runtime_error(message), waiting_(waiting) {}
  bool Waiting() const { return waiting_; }

 private:
  bool waiting_;
};

class DestinationWriter {
 public:
  virtual ~DestinationWriter() = default;
  // All of the bytes, or throws DestinationError.
  virtual void Write(std::string_view bytes) = 0;
  // The bytes are stored (flushed to the device) when it returns; throws DestinationError.
  virtual void Close() = 0;
};

// What a destination notes of files whose upload is under way (an S3 multipart upload's parts),
// by stored name; the queue keeps the notes, so an interrupted upload resumes where it stood.
struct UploadNotes {
  std::map<std::string, std::string> byFile;
  std::function<void()> save;  // called after each change
};

class Destination {
 public:
  virtual ~Destination() = default;
  // Where uploads under way are noted and found again; without it nothing resumes.
  void KeepUploadNotesIn(UploadNotes* notes) { notes_ = notes; }
  // As configured, for messages, the log and the manifest's record.
  virtual const std::string& Name() const = 0;
  // Throws DestinationError, waiting when the place is absent, a refusal when it cannot hold
  // copies (not a folder, a symbolic link).
  virtual void CheckReachable() const = 0;
  // Told when a whole copy to this place is on record here: a place that then shows no sign of
  // it is taken as absent, not empty (a drive not mounted leaves its empty folder behind).
  virtual void ExpectEarlierCopies() {}
  // Makes the run's folder (kept when it exists). Throws DestinationError.
  virtual void PrepareRun(const std::string& run) = 0;
  // Starts the file under its temporary name, replacing an older temporary one. A name may be
  // "SUBFOLDER/NAME" (the run's structure files), the subfolder made as needed.
  virtual std::unique_ptr<DestinationWriter> Create(const std::string& run, const std::string& file) = 0;
  // Size and SHA-256 of the file as stored, read back (the temporary one when asked); nothing
  // when it is not there. Throws DestinationError when it cannot be read.
  virtual std::optional<StoredFacts> ReadBack(const std::string& run, const std::string& file, bool temporary) = 0;
  // Gives the temporary file its name, replacing an older file of that name.
  virtual void Commit(const std::string& run, const std::string& file) = 0;
  // Whether ReadBack and Commit of one file may run on another thread while the next file is
  // created and written (files of a folder are independent; a remote place has one session).
  virtual bool ChecksWhileWriting() const { return false; }
  // Deletes the oldest copies of the same database and server so that `keep` complete ones
  // remain, by the local rules (run/Retention): never the run just copied nor what ended after
  // it, never through a link.
  virtual run::RetentionResult KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) = 0;

 protected:
  UploadNotes* notes_ = nullptr;
};

struct RemoteSettings;
// A destination of the kind its text names: s3://BUCKET[/PREFIX], sftp://USER@HOST[:PORT]/PATH,
// else a folder. Throws DestinationError (refused) for a remote one that cannot be used as
// configured (a bad name, a secret that cannot be read).
std::unique_ptr<Destination> OpenDestination(const std::string& name, const RemoteSettings& remote);

}  // namespace copies
