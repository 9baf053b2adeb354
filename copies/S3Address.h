#pragma once
// An S3 destination's name, s3://BUCKET[/PREFIX], and the addresses of its objects: the copy of
// run R's file F is the object PREFIX/R/F. Requests go path-style (ENDPOINT/BUCKET/KEY), which
// every S3-compatible service serves.
#include <string>

namespace copies {

struct S3Address {
  std::string bucket;
  std::string prefix;  // without slashes at its ends; may be empty

  // The object key of a run's file (file empty: the run's own prefix, ending with '/').
  std::string Key(const std::string& run, const std::string& file) const;
};

// Throws std::invalid_argument for a name that is not s3://BUCKET[/PREFIX] with a bucket name of
// lower-case letters, digits, dots and hyphens (3 to 63).
S3Address ParseS3Address(const std::string& name);

// The key percent-encoded as S3 signs it: every byte but A-Z a-z 0-9 - . _ ~ and '/'.
std::string EncodeS3Key(const std::string& key);

// A query parameter's value percent-encoded (slashes too).
std::string EncodeS3Query(const std::string& value);

}  // namespace copies
