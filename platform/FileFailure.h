#pragma once
// What a refused file operation was, carried beside an exception's own (English) message by the
// layers that touch files, so that a window can word it in the operator's language.
#include <stdexcept>
#include <string>

namespace platform {

enum class FileAction { CreateFolder, CreateFile, Write, Rename, Read };

class FileFailure {
 public:
  FileFailure(FileAction action, std::string path, std::string cause, std::string target = {})
      : action_(action), path_(std::move(path)), cause_(std::move(cause)), target_(std::move(target)) {}
  virtual ~FileFailure() = default;

  FileAction Action() const { return action_; }
  const std::string& Path() const { return path_; }
  // The system's reason, as the system words it.
  const std::string& Cause() const { return cause_; }
  // A rename's new name.
  const std::string& Target() const { return target_; }

 private:
  FileAction action_;
  std::string path_;
  std::string cause_;
  std::string target_;
};

// A std::runtime_error with the failure's details.
class FileError : public std::runtime_error, public FileFailure {
 public:
  FileError(const std::string& message, FileFailure failure)
      : std::runtime_error(message), FileFailure(std::move(failure)) {}
};

}  // namespace platform
