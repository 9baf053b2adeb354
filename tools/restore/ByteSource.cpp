/*
 * Supplies a restore script's bytes either from a file opened for binary reading or from an
 * in-memory text. Callers loop on Read until it returns 0. FileSource keeps the path only to name
 * it in error messages. TextSource keeps a read offset and can cap each read at a piece size.
 */
#include "tools/restore/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include "platform/TextEncoding.h"
#endif

namespace restore {

FileSource::FileSource(const std::string& pathUtf8) : path_(pathUtf8) {
#ifdef _WIN32
  const std::u16string wide = platform::Utf8ToUtf16(pathUtf8);
  // On Windows the UTF-8 path is converted to UTF-16 for _wfopen, so non-ASCII file names open.
  file_ = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb");
#else
  file_ = std::fopen(pathUtf8.c_str(), "rb");
#endif
  if (!file_) throw std::runtime_error("Cannot open \"" + path_ + "\": " + std::strerror(errno));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::Read(char* out, size_t size) {
  const size_t n = std::fread(out, 1, size, file_);
  // fread returns a short count at the end of the file; only a zero count with the stream's error
  // flag set is treated as a read failure.
  if (n == 0 && std::ferror(file_)) throw std::runtime_error("Cannot read \"" + path_ + "\": " + std::strerror(errno));
  return n;
}

size_t TextSource::Read(char* out, size_t size) {
  // Takes the smallest of the caller's room, the piece cap and what remains. Example: a 10-byte
  // text with piece 4, already at offset 8, gives min(size, 4, 2) = 2; the next call returns 0.
  const size_t n = std::min({size, piece_, text_.size() - at_});
  std::memcpy(out, text_.data() + at_, n);
  at_ += n;
  return n;
}

}  // namespace restore
