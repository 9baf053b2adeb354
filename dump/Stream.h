#pragma once
// Output streams of the dump writer. TFileStream buffers its writes in a large block, so a row
// costs no system call, and may compress each block as it goes out; Close() reports a failed
// flush, the destructor never throws.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dump/Zstd.h"
#include "platform/FileCalls.h"

namespace dump {

class TStream {
 public:
  virtual ~TStream() = default;
  // Writes all bytes or throws EDAError("Stream write error: <the system's reason>") (an
  // EDAFileError for a file).
  virtual void WriteBuffer(const void* data, size_t size) = 0;
};

class TFileStream final : public TStream {
 public:
  static constexpr size_t kBufferSize = 1 << 20;

  // Creates the file, or empties it when it exists, opened for reading and writing and held
  // exclusively while open. Throws EDAError("Cannot create file \"<path>\". <reason>").
  // A compression level above 0 stores the bytes as one Zstandard frame, ended by Close().
  explicit TFileStream(const std::string& path, int compressionLevel = 0);
  ~TFileStream() override;  // flushes what it can, never throws

  void WriteBuffer(const void* data, size_t size) override;
  // Writes out the buffer; throws EDAError("Stream write error: <the system's reason>") when the system refuses.
  void Flush();
  // Flushes and closes; throws like Flush. After a failure the file is still closed.
  void Close();

  // Sees every block as it goes out to the file, in order, as stored (compressed or not), e.g.
  // to hash the file's bytes without reading them again.
  std::function<void(std::string_view)> OnWriteOut;

 private:
  void WriteOut(const char* data, size_t size);
  void Store(const char* data, size_t size);

  std::string path_;
  std::optional<platform::files::OutputFile> file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  std::unique_ptr<ZstdCompressor> compressor_;
};

}  // namespace dump
