/*
 * Uploads one object to S3 in parts of partBytes, recording a JSON note in UploadNotes after each
 * stored part so a later attempt can reuse those parts. The constructor takes over a matching
 * earlier note. Write buffers bytes and sends full parts through SendPart. Close sends the rest,
 * either as one PUT or by completing the multipart upload, then drops the note.
 */
#include "copies/S3Upload.h"

#include <nlohmann/json.hpp>

#include "runfiles/Sha256.h"

namespace copies {
namespace {

using json = nlohmann::ordered_json;

std::string Sha256Hex(std::string_view bytes) {
  runfiles::Sha256 sha;
  sha.Update(bytes);
  return sha.FinishHex();
}

}  // namespace

std::string SerializeUploadNote(const S3UploadNote& note) {
  json parts = json::array();
  for (const S3Part& p : note.parts)
    parts.push_back({{"number", p.number}, {"bytes", p.bytes}, {"sha256", p.sha256}, {"etag", p.etag}});
  return json{{"uploadId", note.uploadId}, {"partBytes", note.partBytes}, {"parts", parts}}.dump();
}

std::optional<S3UploadNote> ParseUploadNote(const std::string& text) {
  try {
    const json j = json::parse(text);
    S3UploadNote note;
    note.uploadId = j.at("uploadId").get<std::string>();
    note.partBytes = j.at("partBytes").get<size_t>();
    for (const json& p : j.at("parts"))
      note.parts.push_back({p.at("number").get<int>(), p.at("bytes").get<uint64_t>(), p.at("sha256").get<std::string>(),
                            p.at("etag").get<std::string>()});
    return note;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

S3Upload::S3Upload(S3Client& client, std::string key, std::string file, UploadNotes* notes, size_t partBytes,
                   uint64_t& resumedBytes)
    : client_(client),
      key_(std::move(key)),
      file_(std::move(file)),
      notes_(notes),
      partBytes_(partBytes),
      resumedBytes_(resumedBytes) {
  note_.partBytes = partBytes_;
  if (!notes_) return;
  const auto it = notes_->byFile.find(file_);
  if (it == notes_->byFile.end()) return;
  // An earlier attempt's upload continues when its parts were cut the same way.
  if (const std::optional<S3UploadNote> earlier = ParseUploadNote(it->second);
      earlier && earlier->partBytes == partBytes_ && !earlier->uploadId.empty()) {
    note_.uploadId = earlier->uploadId;
    earlier_ = earlier->parts;
  }
}

void S3Upload::SaveNote() {
  if (!notes_) return;
  notes_->byFile[file_] = SerializeUploadNote(note_);
  if (notes_->save) notes_->save();
}

void S3Upload::Write(std::string_view bytes) {
  buffer_.append(bytes);
  size_t at = 0;
  // Parts go only while more than one part is buffered, so the last part always waits for Close.
  // With 8 MiB parts, 20 MiB buffered sends two parts and keeps 4 MiB.
  for (; buffer_.size() - at > partBytes_; at += partBytes_) SendPart(std::string_view(buffer_).substr(at, partBytes_));
  buffer_.erase(0, at);
}

void S3Upload::SendPart(std::string_view bytes) {
  const int number = static_cast<int>(note_.parts.size()) + 1;
  const std::string sha = Sha256Hex(bytes);
  const size_t index = static_cast<size_t>(number) - 1;
  // A part is reused only at the same position with the same number, size and hash; its earlier
  // ETag then enters this note and nothing is sent.
  if (index < earlier_.size() && earlier_[index].number == number && earlier_[index].sha256 == sha &&
      earlier_[index].bytes == bytes.size()) {
    note_.parts.push_back(earlier_[index]);
    resumedBytes_ += bytes.size();
    return;
  }
  // From the first part that differs on, the earlier attempt's parts are replaced.
  earlier_.clear();
  // The upload is opened only when a part must really be sent, and its id is saved at once so an
  // interruption still leaves it for the next attempt.
  if (note_.uploadId.empty()) {
    note_.uploadId = client_.StartUpload(key_);
    SaveNote();
  }
  bool gone = false;
  try {
    note_.parts.push_back({number, bytes.size(), sha, client_.PutPart(key_, note_.uploadId, number, bytes, &gone)});
  } catch (const DestinationError&) {
    if (gone && notes_) {
      // The service no longer has the upload (aborted, expired): the next attempt starts anew.
      notes_->byFile.erase(file_);
      if (notes_->save) notes_->save();
    }
    throw;
  }
  SaveNote();
}

void S3Upload::Close() {
  // A file that never needed a part and has no upload open, an empty file included, goes as one
  // plain PUT.
  if (note_.parts.empty() && note_.uploadId.empty() && buffer_.size() <= partBytes_) {
    client_.Put(key_, buffer_);
  } else {
    if (!buffer_.empty() || note_.parts.empty()) SendPart(buffer_);
    client_.FinishUpload(key_, note_.uploadId, note_.parts);
  }
  buffer_.clear();
  // The note is removed only after the object is complete, and saved only when there was one to
  // remove.
  if (notes_ && notes_->byFile.erase(file_) > 0 && notes_->save) notes_->save();
}

}  // namespace copies
