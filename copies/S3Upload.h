#pragma once
// The upload of one object: a single request for a file of at most one part, else a multipart
// upload whose stored parts are noted (upload id, each part's size, SHA-256 and ETag) so that a
// later attempt sends only the parts that are not there yet with the same bytes.
#include <string>
#include <vector>

#include "copies/Destination.h"
#include "copies/S3Client.h"

namespace copies {

struct S3UploadNote {
  std::string uploadId;
  size_t partBytes = 0;
  std::vector<S3Part> parts;
};

std::string SerializeUploadNote(const S3UploadNote& note);
// Nothing for a text that is not such a note (it is then started afresh).
std::optional<S3UploadNote> ParseUploadNote(const std::string& text);

class S3Upload final : public DestinationWriter {
 public:
  S3Upload(S3Client& client, std::string key, std::string file, UploadNotes* notes, size_t partBytes,
           uint64_t& resumedBytes);

  void Write(std::string_view bytes) override;
  void Close() override;

 private:
  void SendPart(std::string_view bytes);
  void SaveNote();

  S3Client& client_;
  std::string key_;
  std::string file_;
  UploadNotes* notes_;
  size_t partBytes_;
  uint64_t& resumedBytes_;
  std::string buffer_;
  S3UploadNote note_;            // this attempt's parts
  std::vector<S3Part> earlier_;  // an earlier attempt's, while they still match
};

}  // namespace copies
