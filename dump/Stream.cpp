#include "dump/Stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dump/DumpTypes.h"

namespace dump {
namespace {

// The message names the system's reason; the failure carries the path too, for the windows.
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& reason) {
  throw EDAFileError("Stream write error: " + reason, {platform::FileAction::Write, path, reason});
}

constexpr size_t kWriteBytes = 256 << 10;

}  // namespace

TFileStream::TFileStream(const std::string& path, int compressionLevel) : path_(path) {
  // Before the file exists, so that a build without compression leaves nothing behind.
  if (compressionLevel > 0) {
    compressor_ = std::make_unique<ZstdCompressor>(compressionLevel, [this](const char* d, size_t n) { Store(d, n); });
    writer_ = std::make_unique<platform::BlockWriter>(
        kBufferSize, [this](const char* d, size_t n) { compressor_->Write(d, n); }, [this] { compressor_->End(); });
  } else {
    writer_ = std::make_unique<platform::BlockWriter>(kBufferSize, [this](const char* d, size_t n) { Store(d, n); });
  }
  try {
    file_.emplace(path);
  } catch (const platform::files::FileError& e) {
    const std::string cause = e.what();
    throw EDAFileError("Cannot create file \"" + path + "\". " + cause,
                       {platform::FileAction::CreateFile, path, cause});
  }
}

TFileStream::~TFileStream() {
  try {
    Close();
  } catch (...) {
    // The caller that wanted to know called Close() itself.
  }
}

void TFileStream::Store(const char* data, size_t size) {
  if (OnWriteOut) OnWriteOut(std::string_view(data, size));
  try {
    // In pieces: a write of a whole aligned megabyte lets Linux (6.x, ext4) cache it in one large
    // folio, which it takes several times as long to find as four small ones (bench/README.md).
    for (size_t at = 0; at < size; at += kWriteBytes) file_->Write(data + at, std::min(kWriteBytes, size - at));
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(path_, e.what());
  }
}

void TFileStream::WriteBuffer(const void* data, size_t size) {
  if (!open_) ThrowWriteError(path_, std::strerror(EBADF));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!block_.bytes) block_ = writer_->Take();
    const size_t n = std::min(size, kBufferSize - block_.size);
    std::memcpy(block_.bytes.get() + block_.size, p, n);
    block_.size += n;
    p += n;
    size -= n;
    if (block_.size == kBufferSize) writer_->Hand(std::exchange(block_, platform::Block{}));
  }
}

void TFileStream::Close() {
  if (!open_) return;
  open_ = false;
  try {
    if (block_.size > 0) writer_->Hand(std::exchange(block_, platform::Block{}));
    writer_->Finish();
  } catch (...) {
    writer_.reset();
    try {
      file_->Close();
    } catch (const platform::files::FileError&) {
      // The first error is the one to report.
    }
    throw;
  }
  writer_.reset();
  try {
    file_->Close();
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(path_, e.what());
  }
}

}  // namespace dump
