/*
 * Fetches a run of a remote copy into a fresh temporary folder that only the owner may open, and
 * removes that folder in the destructor. The address is split into a destination and a run name;
 * the run's files land in a subfolder named after the run. Folder() gives that subfolder to the
 * restore. If fetching fails, the constructor deletes everything itself, since no destructor runs
 * for an object that was never built.
 */
#include "tools/restore/RemoteCopy.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "copies/FetchCopy.h"
#include "copies/RemoteDestination.h"
#include "platform/NativePath.h"

namespace restore {
namespace fs = std::filesystem;
namespace {

// A new folder of the owner's alone below the system's temporary folder.
fs::path NewPrivateFolder() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  // create_directory returns false for a name that already exists, so a colliding random name is
  // retried, up to 100 times, before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, "tarvix-restaurar-%08x", static_cast<unsigned>(random()));
    const fs::path path = base / name;
    std::error_code ec;
    if (fs::create_directory(path, ec)) {
      // Access is narrowed to the owner right after creation; a failure to set permissions is
      // ignored through ec.
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
      return path;
    }
  }
  throw std::runtime_error("cannot make a temporary folder below " + base.string());
}

}  // namespace

RemoteCopy::RemoteCopy(const std::string& address, const copies::RemoteSettings& settings, bool encrypted) {
  const auto [destinationName, run] = copies::SplitCopyAddress(address);
  const std::unique_ptr<copies::RemoteDestination> destination =
      copies::OpenRemoteDestination(destinationName, settings);
  const fs::path folder = NewPrivateFolder();
  temporary_ = platform::Utf8Path(folder);
  // The run's own name becomes the subfolder's name inside the private folder.
  const fs::path runPath = folder / platform::NativePath(run);
  runFolder_ = platform::Utf8Path(runPath);
  try {
    fs::create_directory(runPath);
    const copies::FetchedCopy fetched = copies::FetchCopy(*destination, run, encrypted, runFolder_);
    std::fprintf(stderr, "tarvix-restore: %s: %zu files (%.1f MB) fetched into %s\n", address.c_str(), fetched.files,
                 static_cast<double>(fetched.bytes) / 1e6, runFolder_.c_str());
  } catch (...) {
    // Removes the whole private folder, partly fetched files included, and rethrows, because a
    // constructor that throws never reaches the destructor.
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
}

RemoteCopy::~RemoteCopy() {
  std::error_code ec;
  // Errors are swallowed so that removing the folder cannot throw from a destructor.
  fs::remove_all(platform::NativePath(temporary_), ec);
}

}  // namespace restore
