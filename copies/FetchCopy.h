#pragma once
// A copy brought back from a remote destination into a local folder, so that the restore reads
// it as it reads a copy on a pen drive. Each file is written as it arrives (memory stays flat)
// and checked against what the copy says of it: an encrypted copy's plain record (copia.json)
// gives every stored file's size and SHA-256; a plain copy's manifest lists its scripts and
// structure files, which the restore then checks as it checks any run folder.
#include <string>

#include "copies/RemoteDestination.h"

namespace copies {

struct FetchedCopy {
  size_t files = 0;
  uint64_t bytes = 0;
};

// Writes run's files into folder (which exists, empty). Throws DestinationError for the
// destination (a file missing, not as recorded) and std::runtime_error for the local side.
FetchedCopy FetchCopy(RemoteDestination& destination, const std::string& run, bool encrypted,
                      const std::string& folder);

}  // namespace copies
