/*
 * Stores copies in a folder on a share, a pen drive or any path, using plain file calls.
 * CheckReachable tells an absent folder (waiting) from one that cannot hold copies. PrepareRun
 * leaves the mark file and makes the run's owner-only folder. Create opens a FolderWriter on
 * NAME.tmp, ReadBack hashes a file from disk, and Commit renames the temporary file over the final
 * name. Symbolic links are refused or removed rather than followed, and file errors leave as
 * DestinationError.
 */
#include "copies/FolderDestination.h"

#include <algorithm>
#include <filesystem>

#include "platform/AppPaths.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "runfiles/Sha256.h"

namespace copies {
namespace fs = std::filesystem;
namespace {

// Appended to a file's full path, so "a.sql" is written as "a.sql.tmp" beside where it ends up.
constexpr const char* kTemporarySuffix = ".tmp";

// Adds a delimiter only when folder lacks one: "E:\" and "run" give "E:\run", while "/media/pen"
// and "run" give "/media/pen/run".
std::string Joined(const std::string& folder, const std::string& name) {
  return platform::EndsWithPathDelimiter(folder) ? folder + name : folder + platform::PathDelimiter() + name;
}

class FolderWriter final : public DestinationWriter {
 public:
  explicit FolderWriter(std::string path) : path_(std::move(path)) {
    try {
      file_ = std::make_unique<platform::files::OutputFile>(path_);
    } catch (const platform::files::FileError& e) {
      throw DestinationError("Cannot create \"" + path_ + "\": " + e.what());
    }
  }
  void Write(std::string_view bytes) override {
    try {
      file_->Write(bytes.data(), bytes.size());
    } catch (const platform::files::FileError& e) {
      throw DestinationError("Cannot write \"" + path_ + "\": " + e.what());
    }
  }
  void Close() override {
    try {
      file_->Sync();
      // The read-back that follows is then the device's, not the system's memory of the write.
      file_->ForgetCachedData();
      file_->Close();
    } catch (const platform::files::FileError& e) {
      throw DestinationError("Cannot write \"" + path_ + "\": " + e.what());
    }
  }

 private:
  std::string path_;
  std::unique_ptr<platform::files::OutputFile> file_;
};

// Makes the folder (kept when it exists): a copy holds the customers' data, as the run does, so it is
// the owner's alone where that can be said.
void MakeOwnersFolder(const std::string& shown) {
  const fs::path path = platform::NativePath(shown);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is seen as a link, not as what it points
  // to.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::is_symlink(status))
    throw DestinationError("\"" + shown + "\" is a symbolic link, which is not followed; not copied");
  if (status.type() == fs::file_type::not_found) {
    // create_directory makes one level only, so the parent must already exist: PrepareRun makes
    // the run's folder before Create makes a subfolder inside it.
    fs::create_directory(path, ec);
    if (ec) throw DestinationError("Cannot create the folder \"" + shown + "\": " + ec.message());
    // The outcome of setting the permissions is not checked, so on a system without such bits the
    // folder is still used.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  } else if (!fs::is_directory(status)) {
    throw DestinationError("\"" + shown + "\" exists and is not a folder");
  }
}

}  // namespace

FolderDestination::FolderDestination(std::string folder) : folder_(std::move(folder)) {}

std::string FolderDestination::RunPath(const std::string& run) const { return Joined(folder_, run); }

std::string FolderDestination::FilePath(const std::string& run, const std::string& file) const {
  std::string native = file;
  std::replace(native.begin(), native.end(), '/', platform::PathDelimiter());
  return Joined(RunPath(run), native);
}

void FolderDestination::CheckReachable() const {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(platform::NativePath(folder_), ec);
  // An absent folder, or any error other than a denied permission, counts as waiting because the
  // drive or share may come back; a denied permission is a refusal, since the place is there.
  if (status.type() == fs::file_type::not_found || (ec && ec != std::errc::permission_denied))
    throw DestinationError("\"" + folder_ + "\" is not there" + (ec ? ": " + ec.message() : std::string()), true);
  if (ec) throw DestinationError("Cannot reach \"" + folder_ + "\": " + ec.message());
  if (fs::is_symlink(status))
    throw DestinationError("\"" + folder_ + "\" is a symbolic link, which is not followed; give the folder itself");
  if (!fs::is_directory(status)) throw DestinationError("\"" + folder_ + "\" is not a folder");
  // Example: an unplugged pen drive leaves /media/pen behind as an empty folder. With earlier
  // copies on record, finding neither the mark nor any run folder means waiting, not a first copy
  // into the mount point.
  if (expectEarlierCopies_ && !fs::exists(platform::NativePath(MarkPath()), ec) && run::ListRunFolders(folder_).empty())
    throw DestinationError("\"" + folder_ + "\" shows no sign of the copies made to it before (neither " +
                               kDestinationMark + " nor their folders): the drive or share it stands for seems " +
                               "not to be mounted. If those copies were removed on purpose, put an empty " +
                               kDestinationMark + " in the folder",
                           true);
}

std::string FolderDestination::MarkPath() const { return Joined(folder_, kDestinationMark); }

void FolderDestination::PrepareRun(const std::string& run) {
  std::error_code ec;
  // The mark is written before the first run folder, so later checks can tell this folder from an
  // empty mount point; an error from exists counts as no mark, and the mark is written again.
  if (!fs::exists(platform::NativePath(MarkPath()), ec)) {
    try {
      platform::files::OutputFile mark(MarkPath());
      const std::string text =
          "Esta pasta recebe as cópias do Tarvix Backup. Não apague este arquivo: sem ele, uma unidade "
          "desconectada não se distingue de uma pasta vazia.\r\n";
      mark.Write(text.data(), text.size());
      mark.Close();
    } catch (const platform::files::FileError& e) {
      throw DestinationError("Cannot create \"" + MarkPath() + "\": " + e.what());
    }
  }
  MakeOwnersFolder(RunPath(run));
}

std::unique_ptr<DestinationWriter> FolderDestination::Create(const std::string& run, const std::string& file) {
  const std::string temporary = FilePath(run, file) + kTemporarySuffix;
  std::error_code ec;
  // For "estrutura/a.sql" the slash is found, and the run's estrutura subfolder is made owner-only
  // before the writer opens inside it.
  if (const size_t slash = file.rfind('/'); slash != std::string::npos)
    MakeOwnersFolder(FilePath(run, file.substr(0, slash)));
  // A link where the temporary file goes is removed, never written through.
  if (fs::is_symlink(fs::symlink_status(platform::NativePath(temporary), ec)))
    fs::remove(platform::NativePath(temporary), ec);
  return std::make_unique<FolderWriter>(temporary);
}

std::optional<StoredFacts> FolderDestination::ReadBack(const std::string& run, const std::string& file,
                                                       bool temporary) {
  const std::string path = FilePath(run, file) + (temporary ? kTemporarySuffix : "");
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(platform::NativePath(path), ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (fs::is_symlink(status)) throw DestinationError("\"" + path + "\" is a symbolic link, which is not followed");
  StoredFacts facts;
  try {
    // A read failure while hashing is rethrown as a refusal, so ReadBack lets only
    // DestinationError out.
    facts.sha256 = runfiles::Sha256OfFile(path);
  } catch (const std::runtime_error& e) {
    throw DestinationError(e.what());
  }
  facts.bytes = fs::file_size(platform::NativePath(path), ec);
  if (ec) throw DestinationError("Cannot read \"" + path + "\": " + ec.message());
  return facts;
}

void FolderDestination::Commit(const std::string& run, const std::string& file) {
  const std::string path = FilePath(run, file);
  try {
    platform::files::RenameReplacing(path + kTemporarySuffix, path);
  } catch (const platform::files::FileError& e) {
    throw DestinationError("Cannot rename \"" + path + kTemporarySuffix + "\" to \"" + path + "\": " + e.what());
  }
}

run::RetentionResult FolderDestination::KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) {
  run::RetentionResult result;
  const std::vector<run::RunFolderEntry> runs = run::ListRunFolders(folder_);
  const auto copied =
      std::find_if(runs.begin(), runs.end(), [&](const run::RunFolderEntry& r) { return r.name == run; });
  // A run not found among the listed folders, or a keep of zero or less, deletes nothing and
  // returns an empty result.
  if (copied == runs.end() || keep <= 0) return result;
  // Each doomed folder is removed on its own; a failure is recorded with its path, and the rest
  // are still tried.
  for (const std::string& path : run::PlanRetention(runs, *copied, keep, clock()).doomed) {
    if (const std::optional<std::string> failure = run::RemoveRunFolder(path))
      result.failures.push_back(path + ": " + *failure);
    else
      result.deleted.push_back(path);
  }
  return result;
}

}  // namespace copies
