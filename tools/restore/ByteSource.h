#pragma once
// Where a script's bytes come from: a file read in blocks, or a text (tests).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace restore {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes; 0 only at the end. Throws std::runtime_error on a read error.
  virtual size_t Read(char* out, size_t size) = 0;
};

class FileSource final : public ByteSource {
 public:
  // Throws std::runtime_error naming the file and the system's reason.
  explicit FileSource(const std::string& pathUtf8);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  size_t Read(char* out, size_t size) override;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// A text handed out in pieces of at most `piece` bytes, so tests reach every block boundary.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string text, size_t piece = SIZE_MAX) : text_(std::move(text)), piece_(piece) {}
  size_t Read(char* out, size_t size) override;

 private:
  std::string text_;
  size_t piece_;
  size_t at_ = 0;
};

}  // namespace restore
