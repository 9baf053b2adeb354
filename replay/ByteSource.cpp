/*
 * Builds the ByteSource chain that OpenScript assembles. A FileSource sits at the bottom; a
 * SealedSource that decrypts may wrap it, and a ZstdSource that decompresses may wrap either. Each
 * wrapper pulls blocks from the source below into its own buffer and hands out what it produced.
 * Each layer counts its own stored_, so a ZstdSource over a SealedSource counts decrypted bytes,
 * not file bytes.
 */
#include "replay/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/FileCalls.h"
#include "sealed/Format.h"

namespace restore {

FileSource::FileSource(const std::string& pathUtf8) : path_(pathUtf8) {
  file_ = platform::files::OpenForReading(pathUtf8);
  if (!file_) throw std::runtime_error("Cannot open \"" + path_ + "\": " + std::strerror(errno));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::Read(char* out, size_t size) {
  const size_t n = std::fread(out, 1, size, file_);
  // fread returning 0 without an error means end of file; a short read with data is returned as it
  // is.
  if (n == 0 && std::ferror(file_)) throw std::runtime_error("Cannot read \"" + path_ + "\": " + std::strerror(errno));
  stored_ += n;
  return n;
}

ZstdSource::ZstdSource(std::unique_ptr<ByteSource> stored, std::string pathUtf8)
    : file_(std::move(stored)), path_(std::move(pathUtf8)), buffer_(dump::ZstdDecompressor::InputSize()) {}

void ZstdSource::Refuse(const std::string& why) const {
  throw std::runtime_error("\"" + path_ + "\" is not a whole compressed script: " + why);
}

size_t ZstdSource::Read(char* out, size_t size) {
  for (;;) {
    // A new block is read only once in_ is empty; a 0-byte read marks the stored data as ended.
    if (in_.empty() && !storedEnded_) {
      const size_t n = file_->Read(buffer_.data(), buffer_.size());
      stored_ += n;
      storedEnded_ = n == 0;
      in_ = std::string_view(buffer_.data(), n);
    }
    size_t produced = 0;
    try {
      produced = decompressor_.Step(in_, out, size);
    } catch (const std::runtime_error& e) {
      Refuse(e.what());
    }
    // A step may produce nothing while it takes input, so the loop repeats until output appears or
    // both the stored data and in_ are exhausted. At that point, a frame still open means the file
    // was cut.
    if (produced > 0) return produced;
    if (storedEnded_ && in_.empty()) {
      if (!decompressor_.AtFrameEnd()) Refuse("it ends before its last frame does (cut short?)");
      return 0;
    }
  }
}

SealedSource::SealedSource(std::unique_ptr<ByteSource> stored, const sealed::PrivateKey& key, std::string pathUtf8)
    : file_(std::move(stored)), opener_(key, std::move(pathUtf8)), buffer_(sealed::kChunkSealedBytes) {}

size_t SealedSource::Read(char* out, size_t size) {
  // Loops because one stored block may yield no plain bytes. At end of file, Finish runs once and
  // ended_ stops further reads, so later calls return 0.
  while (at_ == plain_.size() && !ended_) {
    plain_.clear();
    at_ = 0;
    const size_t n = file_->Read(buffer_.data(), buffer_.size());
    if (n == 0) {
      opener_.Finish(plain_);
      ended_ = true;
    } else {
      opener_.Add(std::string_view(buffer_.data(), n), plain_);
    }
  }
  const size_t n = std::min(size, plain_.size() - at_);
  std::memcpy(out, plain_.data() + at_, n);
  at_ += n;
  stored_ += n;
  return n;
}

std::unique_ptr<ByteSource> OpenScript(const std::string& pathUtf8, const sealed::PrivateKey* key) {
  std::unique_ptr<ByteSource> source = std::make_unique<FileSource>(pathUtf8);
  std::string_view name = pathUtf8;
  // The sealed suffix is looked at only when a key is given. Removing it lets a name such as
  // "script.sql.zst" followed by that suffix also be decompressed.
  if (key && name.ends_with(sealed::kSealedSuffix)) {
    source = std::make_unique<SealedSource>(std::move(source), *key, pathUtf8);
    name.remove_suffix(std::string_view(sealed::kSealedSuffix).size());
  }
  if (!name.ends_with(".zst")) return source;
  return std::make_unique<ZstdSource>(std::move(source), pathUtf8);
}

size_t TextSource::Read(char* out, size_t size) {
  // piece_ caps each call, so tests see short reads at every boundary.
  const size_t n = std::min({size, piece_, text_.size() - at_});
  std::memcpy(out, text_.data() + at_, n);
  at_ += n;
  stored_ += n;
  return n;
}

}  // namespace restore
