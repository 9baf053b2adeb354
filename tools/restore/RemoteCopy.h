#pragma once
// A copy at S3 or SFTP brought into a private temporary folder for a restore or a verification,
// and removed again whatever comes of it.
#include <string>

#include "copies/RemoteSettings.h"

namespace restore {

class RemoteCopy {
 public:
  // Fetches the copy's run named by address (s3://…/RUN, sftp://…/RUN), every file checked;
  // throws std::runtime_error (or DestinationError) with the reason, leaving nothing behind.
  RemoteCopy(const std::string& address, const copies::RemoteSettings& settings, bool encrypted);
  ~RemoteCopy();
  RemoteCopy(const RemoteCopy&) = delete;
  RemoteCopy& operator=(const RemoteCopy&) = delete;

  // The local run folder to restore from.
  const std::string& Folder() const { return runFolder_; }

 private:
  std::string temporary_;
  std::string runFolder_;
};

}  // namespace restore
