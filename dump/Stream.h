#pragma once
// Output streams of the dump writer. TFileStream gathers its writes in large blocks, which a
// thread of its own compresses (when asked), hashes and stores while the dump goes on
// (platform/BlockWriter.h), so a row costs no system call and no compression on the dump's thread.
// Close() reports a failed write, the destructor never throws.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dump/Zstd.h"
#include "platform/BlockWriter.h"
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
  ~TFileStream() override;  // writes out what it can, never throws
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // A write that the system refuses is reported by a later WriteBuffer or by Close, as
  // EDAError("Stream write error: <the system's reason>").
  void WriteBuffer(const void* data, size_t size) override;
  // Writes out every byte and closes; throws like WriteBuffer. After a failure the file is still
  // closed.
  void Close();

  // Sees every block as it goes out to the file, in order, as stored (compressed or not), e.g.
  // to hash the file's bytes without reading them again. Called on the stream's own thread;
  // every call has returned when Close returns. Set before the first write.
  std::function<void(std::string_view)> OnWriteOut;

 private:
  void Store(const char* data, size_t size);

  std::string path_;
  std::optional<platform::files::OutputFile> file_;
  // One Zstandard frame when compressing, by the writer's thread alone (no worker threads of the
  // library's: the bytes are the same on every system). Declared first: it outlives the thread.
  std::unique_ptr<ZstdCompressor> compressor_;
  std::unique_ptr<platform::BlockWriter> writer_;
  platform::Block block_;  // being filled
  bool open_ = true;
};

}  // namespace dump
