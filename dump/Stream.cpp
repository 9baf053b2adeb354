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

}  // namespace

TFileStream::TFileStream(const std::string& path, int compressionLevel) : path_(path) {
  // Before the file exists, so that a build without compression leaves nothing behind.
  writer_ =
      std::make_unique<BlockWriter>(kBufferSize, compressionLevel, [this](const char* d, size_t n) { Store(d, n); });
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
    file_->Write(data, size);
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(path_, e.what());
  }
}

void TFileStream::WriteBuffer(const void* data, size_t size) {
  if (!writer_) ThrowWriteError(path_, std::strerror(EBADF));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!block_.bytes) block_ = writer_->Take();
    const size_t n = std::min(size, kBufferSize - block_.size);
    std::memcpy(block_.bytes.get() + block_.size, p, n);
    block_.size += n;
    p += n;
    size -= n;
    if (block_.size == kBufferSize) writer_->Hand(std::exchange(block_, Block{}));
  }
}

void TFileStream::Close() {
  if (!writer_) return;
  const std::unique_ptr<BlockWriter> writer = std::move(writer_);
  try {
    if (block_.size > 0) writer->Hand(std::exchange(block_, Block{}));
    writer->Finish();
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
