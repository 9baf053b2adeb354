#pragma once

#include <string>

namespace runfiles {

// A file that takes its final name only when it is whole: the writer writes TemporaryPath()
// (the final path + ".tmp"), Commit() renames it over the final path, and MarkIncomplete()
// keeps a failed writer's text as the final path + ".incompleto", leaving the final path as it
// was. A temporary file left by a crashed writer is simply overwritten by the next one.
// Paths are UTF-8.
class StagedFile {
 public:
  explicit StagedFile(std::string finalPath);

  const std::string& TemporaryPath() const { return temporaryPath_; }
  const std::string& FinalPath() const { return finalPath_; }

  // Renames the temporary file to the final name, replacing a file of that name.
  // Throws std::runtime_error naming both paths and the reason.
  void Commit() const;

  // Renames the temporary file, if there is one, to the final path + ".incompleto", replacing
  // an older one, and returns that path; returns "" when there was no temporary file.
  // Throws std::runtime_error naming both paths and the reason.
  std::string MarkIncomplete() const;

 private:
  std::string finalPath_;
  std::string temporaryPath_;
};

}  // namespace runfiles
