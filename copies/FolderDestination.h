#pragma once
// A folder destination: a network share (\\servidor\backups), a pen drive (E:\, /media/pen) or
// any path. The folder itself must exist; its absence is waiting, not failure, since a pen drive
// comes and goes. Copies are owner-only where the system has permission bits, as local runs are.
// The first copy leaves a mark file in the folder (kDestinationMark): where copies were made
// before, a folder without the mark and without copies is a mount point whose drive is away.
#include "copies/Destination.h"

namespace copies {

inline constexpr const char* kDestinationMark = ".tarvix-destino";

class FolderDestination final : public Destination {
 public:
  explicit FolderDestination(std::string folder);

  const std::string& Name() const override { return folder_; }
  void CheckReachable() const override;
  void ExpectEarlierCopies() override { expectEarlierCopies_ = true; }
  void PrepareRun(const std::string& run) override;
  std::unique_ptr<DestinationWriter> Create(const std::string& run, const std::string& file) override;
  std::optional<StoredFacts> ReadBack(const std::string& run, const std::string& file, bool temporary) override;
  void Commit(const std::string& run, const std::string& file) override;
  bool ChecksWhileWriting() const override { return true; }
  run::RetentionResult KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) override;

 private:
  std::string RunPath(const std::string& run) const;
  std::string FilePath(const std::string& run, const std::string& file) const;
  std::string MarkPath() const;

  std::string folder_;
  bool expectEarlierCopies_ = false;
};

}  // namespace copies
