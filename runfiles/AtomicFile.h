#pragma once

#include <string>
#include <string_view>

namespace runfiles {

// Writes content to path (UTF-8) so that a reader finds either the old file or the whole new
// one, never a torn one: the bytes go to path + ".tmp", are flushed to the disk, and the
// temporary file then replaces path by a rename. Throws std::runtime_error naming the file and
// the system's reason; the temporary file is removed after a failure.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace runfiles
