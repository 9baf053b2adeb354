#pragma once
// Where a script's bytes come from: a file read in blocks, a compressed file decompressed as it
// is read, or a text (tests).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/Zstd.h"
#include "sealed/Sealer.h"

namespace restore {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes; 0 only at the end. Throws std::runtime_error on a read error.
  virtual size_t Read(char* out, size_t size) = 0;
  // Bytes taken from the file as stored so far (the progress of a compressed script too).
  uint64_t StoredBytesRead() const { return stored_; }

 protected:
  uint64_t stored_ = 0;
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

// A Zstandard-compressed script, read as the script itself. A damaged or cut file fails a Read
// (std::runtime_error naming the file), at the latest at its end: a reader that replays as it
// reads must keep what it did undoable until Read has returned 0.
class ZstdSource final : public ByteSource {
 public:
  explicit ZstdSource(std::unique_ptr<ByteSource> stored, std::string pathUtf8);
  size_t Read(char* out, size_t size) override;

 private:
  [[noreturn]] void Refuse(const std::string& why) const;

  std::unique_ptr<ByteSource> file_;
  std::string path_;
  dump::ZstdDecompressor decompressor_;
  std::vector<char> buffer_;
  std::string_view in_;
  bool storedEnded_ = false;
};

// A file of an encrypted copy, read as its content: every chunk authenticated before its bytes
// are handed out. A changed, cut or extended file, or another key, fails a Read
// (std::runtime_error naming the file), at the latest at its end, as ZstdSource does.
class SealedSource final : public ByteSource {
 public:
  SealedSource(std::unique_ptr<ByteSource> stored, const sealed::PrivateKey& key, std::string pathUtf8);
  size_t Read(char* out, size_t size) override;

 private:
  std::unique_ptr<ByteSource> file_;
  sealed::Opener opener_;
  std::vector<char> buffer_;
  std::string plain_;
  size_t at_ = 0;  // in plain_
  bool ended_ = false;
};

// The script at path: decrypted with key when its name ends in ".tvx" (key given), then
// decompressed when the rest of its name ends in ".zst".
std::unique_ptr<ByteSource> OpenScript(const std::string& pathUtf8, const sealed::PrivateKey* key = nullptr);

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
