#pragma once
// What S3 and SFTP destinations share: a stored file can be streamed back, which serves both the
// check after each upload (size and our own SHA-256 of the bytes as the server returns them) and
// a restore straight from the destination.
#include <functional>
#include <string_view>

#include "copies/Destination.h"
#include "copies/RemoteSettings.h"

namespace copies {

class RemoteDestination : public Destination {
 public:
  // Streams a stored file to sink; false when it is not there. Throws DestinationError.
  virtual bool Fetch(const std::string& run, const std::string& file,
                     const std::function<void(std::string_view)>& sink) = 0;
  std::optional<StoredFacts> ReadBack(const std::string& run, const std::string& file, bool temporary) override;

 protected:
  // The stored name ReadBack(temporary) reads: the file's own where uploads appear whole.
  virtual std::string TemporaryName(const std::string& file) const { return file; }
};

// A remote destination of the kind its name says; throws DestinationError (refused) for a name
// or settings that cannot serve, std::invalid_argument for a name that is not remote.
std::unique_ptr<RemoteDestination> OpenRemoteDestination(const std::string& name, const RemoteSettings& settings);

// Splits "DESTINATION/RUN" (a copy's address) into the destination's name and the run's, the run
// being the last part of the path. Throws std::invalid_argument when there is no run part.
std::pair<std::string, std::string> SplitCopyAddress(const std::string& address);

}  // namespace copies
