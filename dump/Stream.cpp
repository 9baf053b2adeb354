#include "dump/Stream.h"

#include <cstring>

#include "dump/DumpTypes.h"

namespace dump {
namespace {

// The message names the system's reason; the failure carries the path too, for the windows.
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& reason) {
  throw EDAFileError("Stream write error: " + reason, {platform::FileAction::Write, path, reason});
}

}  // namespace

TFileStream::TFileStream(const std::string& path, int compressionLevel) : path_(path), buffer_(new char[kBufferSize]) {
  // Before the file exists, so that a build without compression leaves nothing behind.
  if (compressionLevel > 0)
    compressor_ = std::make_unique<ZstdCompressor>(compressionLevel, [this](const char* d, size_t n) { Store(d, n); });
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

void TFileStream::WriteOut(const char* data, size_t size) {
  if (compressor_)
    compressor_->Write(data, size);
  else
    Store(data, size);
}

void TFileStream::Store(const char* data, size_t size) {
  if (OnWriteOut) OnWriteOut(std::string_view(data, size));
  try {
    file_->Write(data, size);
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(path_, e.what());
  }
}

void TFileStream::WriteBuffer(const void* data, size_t size) {
  if (!file_->IsOpen()) ThrowWriteError(path_, std::strerror(EBADF));
  const char* p = static_cast<const char*>(data);
  if (used_ + size > kBufferSize) {
    Flush();
    if (size >= kBufferSize) {
      WriteOut(p, size);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, p, size);
  used_ += size;
}

void TFileStream::Flush() {
  if (!file_->IsOpen() || used_ == 0) return;
  const size_t n = used_;
  used_ = 0;  // a failed flush is not retried with the same bytes
  WriteOut(buffer_.get(), n);
}

void TFileStream::Close() {
  if (!file_->IsOpen()) return;
  try {
    Flush();
    if (compressor_) {
      // Ended once; after a failed write the frame stays unended, which a reader refuses.
      std::unique_ptr<ZstdCompressor> ending = std::move(compressor_);
      ending->End();
    }
  } catch (...) {
    try {
      file_->Close();
    } catch (const platform::files::FileError&) {
      // The first error is the one to report.
    }
    throw;
  }
  try {
    file_->Close();
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(path_, e.what());
  }
}

}  // namespace dump
