#pragma once
// The S3 requests the copies use, signed with AWS Signature Version 4 by libcurl. We hash every
// body ourselves and send that hash as x-amz-content-sha256, so the service checks each request's
// bytes against it. Failures throw DestinationError with the service's own code and message.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copies/RemoteCall.h"
#include "copies/RemoteSettings.h"
#include "copies/S3Address.h"

namespace copies {

struct S3Part {
  int number = 0;
  uint64_t bytes = 0;
  std::string sha256;  // of the part's bytes, ours
  std::string etag;    // the service's, as it came (quotes and all)
};

class S3Client {
 public:
  // Reads the secret from settings.secretFile; throws DestinationError (refused) when it cannot.
  S3Client(S3Settings settings, S3Address address);

  void Put(const std::string& key, std::string_view bytes);
  std::string StartUpload(const std::string& key);
  // The part's ETag. Throws DestinationError; noSuchUpload is set when the upload is gone.
  std::string PutPart(const std::string& key, const std::string& uploadId, int number, std::string_view bytes,
                      bool* noSuchUpload = nullptr);
  void FinishUpload(const std::string& key, const std::string& uploadId, const std::vector<S3Part>& parts);
  void AbortUpload(const std::string& key, const std::string& uploadId);
  // Streams the object's bytes to sink; false when there is no such object.
  bool Get(const std::string& key, const std::function<void(std::string_view)>& sink);

  const std::string& Name() const { return name_; }

 private:
  struct Request {
    std::string method;
    std::string key;    // empty: the bucket
    std::string query;  // already encoded, sorted by name
    std::string_view body;
    std::function<void(std::string_view)> sink;
  };
  CallResult Send(const Request& request);
  [[noreturn]] void Fail(const std::string& what, const CallResult& r) const;

  S3Settings settings_;
  S3Address address_;
  std::string name_;
  std::string secret_;
  CurlEasy easy_;  // one connection, kept alive across requests
};

// The headers of a signed request other than those libcurl adds: the body's hash, and the date
// when one is given (the signing test's fixed moment); for tests of the signature.
std::vector<std::string> S3Headers(std::string_view body, const std::string& amzDate = "");

// "<Code>: <Message>" of an S3 error document, or its start when it is not one.
std::string S3ErrorText(const std::string& body);

// Signs with version 4 for the region: curl's "aws:amz:REGION:s3".
void SignS3(CURL* easy, const std::string& region, const std::string& accessKey, const std::string& secret);

}  // namespace copies
