/*
 * Throws FileError whose message is the reason and whose FileFailure records action, path and
 * target.
 */
#include "platform/FileCalls.h"

namespace platform::files {

void Fail(FileAction action, const std::string& path, const std::string& reason, const std::string& target) {
  throw FileError(reason, FileFailure(action, path, reason, target));
}

}  // namespace platform::files
