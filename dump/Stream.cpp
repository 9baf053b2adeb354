#include "dump/Stream.h"

#include <cstring>

#include "dump/DumpTypes.h"

namespace dump {

TFileStream::TFileStream(const std::string& path) : buffer_(new char[kBufferSize]) {
  try {
    file_.emplace(path);
  } catch (const platform::files::FileError& e) {
    throw EDAError("Cannot create file \"" + path + "\". " + e.what());
  }
}

TFileStream::~TFileStream() {
  try {
    Close();
  } catch (...) {
    // The caller that wanted to know called Close() itself.
  }
}

namespace {

[[noreturn]] void ThrowWriteError(const char* reason) { throw EDAError(std::string("Stream write error: ") + reason); }

}  // namespace

void TFileStream::WriteOut(const char* data, size_t size) {
  try {
    file_->Write(data, size);
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(e.what());
  }
}

void TFileStream::WriteBuffer(const void* data, size_t size) {
  if (!file_->IsOpen()) ThrowWriteError("the file is closed");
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
  } catch (...) {
    try {
      file_->Close();
    } catch (const platform::files::FileError&) {
      // The flush's error is the one to report.
    }
    throw;
  }
  try {
    file_->Close();
  } catch (const platform::files::FileError& e) {
    ThrowWriteError(e.what());
  }
}

}  // namespace dump
