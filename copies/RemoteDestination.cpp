#include "copies/RemoteDestination.h"

#include <stdexcept>

#include "copies/FolderDestination.h"
#include "copies/S3Destination.h"
#include "copies/SftpDestination.h"
#include "runfiles/Sha256.h"

namespace copies {

bool IsRemoteName(const std::string& name) { return name.rfind("s3://", 0) == 0 || name.rfind("sftp://", 0) == 0; }

std::optional<StoredFacts> RemoteDestination::ReadBack(const std::string& run, const std::string& file,
                                                       bool temporary) {
  runfiles::Sha256 sha;
  StoredFacts facts;
  // Each chunk is hashed and counted as Fetch delivers it, so a file of any size is checked
  // without being held in memory; a missing file drops the partial hash.
  const bool there = Fetch(run, temporary ? TemporaryName(file) : file, [&](std::string_view bytes) {
    sha.Update(bytes);
    facts.bytes += bytes.size();
  });
  if (!there) return std::nullopt;
  facts.sha256 = sha.FinishHex();
  return facts;
}

std::unique_ptr<RemoteDestination> OpenRemoteDestination(const std::string& name, const RemoteSettings& settings) {
  if (name.rfind("s3://", 0) == 0) return std::make_unique<S3Destination>(name, settings.s3);
  if (name.rfind("sftp://", 0) == 0) return std::make_unique<SftpDestination>(name, settings.sftp);
  throw std::invalid_argument("not an s3:// or sftp:// address: '" + name + "'");
}

std::unique_ptr<Destination> OpenDestination(const std::string& name, const RemoteSettings& remote) {
  if (IsRemoteName(name)) return OpenRemoteDestination(name, remote);
  return std::make_unique<FolderDestination>(name);
}

std::pair<std::string, std::string> SplitCopyAddress(const std::string& address) {
  std::string path = address;
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  const size_t schemeEnd = path.find("://");
  if (slash == std::string::npos || schemeEnd == std::string::npos || slash <= schemeEnd + 2)
    throw std::invalid_argument("'" + address + "': give the copy's run folder, as DESTINATION/RUN");
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace copies
