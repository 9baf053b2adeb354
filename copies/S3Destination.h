#pragma once
// An S3 destination, s3://BUCKET[/PREFIX]: run R's file F becomes the object PREFIX/R/F. A file
// larger than one part goes by multipart upload, its parts noted as they are stored so that an
// interrupted upload resumes with the first part not yet there. S3 has no rename: an object
// appears whole when its upload completes, and the manifest, stored last, marks the copy whole.
// Every object is read back and hashed by us; an ETag is never taken for a checksum.
#include "copies/RemoteDestination.h"
#include "copies/S3Client.h"

namespace copies {

class S3Destination final : public RemoteDestination {
 public:
  S3Destination(std::string name, const S3Settings& settings);

  const std::string& Name() const override { return name_; }
  void CheckReachable() const override {}
  void PrepareRun(const std::string&) override {}
  std::unique_ptr<DestinationWriter> Create(const std::string& run, const std::string& file) override;
  void Commit(const std::string&, const std::string&) override {}
  // Off unless the settings ask for it: the bucket's lifecycle rule keeps the service's copies,
  // and a key without the right to delete is one ransomware cannot use against them.
  run::RetentionResult KeepNewest(const std::string& run, int keep, const runfiles::Clock& clock) override;

  bool Fetch(const std::string& run, const std::string& file,
             const std::function<void(std::string_view)>& sink) override;
  // Bytes of parts found stored by an earlier attempt and not sent again.
  uint64_t BytesResumed() const { return resumed_; }

 private:
  std::string name_;
  S3Settings settings_;
  S3Address address_;
  S3Client client_;
  uint64_t resumed_ = 0;
};

}  // namespace copies
