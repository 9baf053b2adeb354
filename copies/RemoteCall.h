#pragma once
// One libcurl transfer of a remote destination (S3 over HTTP, SFTP over SSH), and the upload
// whose bytes are pushed in as the copy produces them. A failure becomes a DestinationError:
// waiting when the server did not answer or went away (the copy is tried again later), a
// refusal otherwise.
#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "copies/Destination.h"

namespace copies {

struct CurlFreer {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlFreer>;

// A transfer handle with the common settings: no signals, a connect time-out, and a transfer
// that moves less than a byte a second for a minute counts as gone.
CurlEasy NewCurl();

struct CallResult {
  CURLcode code = CURLE_OK;
  long status = 0;                             // HTTP status; 0 for SFTP
  std::string error;                           // libcurl's words
  std::string body;                            // of an answer that is not 2xx (capped), or when no sink
  std::map<std::string, std::string> headers;  // names in lower case

  bool Ok() const { return code == CURLE_OK && (status == 0 || (status >= 200 && status <= 299)); }
};

struct CallSpec {
  std::string url;
  std::string method;  // empty: libcurl's own for the options set
  std::vector<std::string> headers;
  const std::string_view* upload = nullptr;  // the request's body
  // Receives the body of a successful answer; without it the body lands in CallResult::body.
  std::function<void(std::string_view)> sink;
};

// Performs the call on easy (already given its protocol's options) and returns what came.
CallResult Perform(CURL* easy, const CallSpec& spec);

// True when the failure means the server is not there (now): refused, unresolved, timed out,
// cut off mid-transfer.
bool IsUnreachable(CURLcode code);

// A DestinationError for a failed call: waiting when unreachable, else refused.
[[noreturn]] void ThrowCallFailure(const std::string& what, const CallResult& r, const std::string& detail);

struct CurlMultiFreer {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFreer>;
CurlMulti NewCurlMulti();

// An upload whose bytes are handed over in pieces, so a file of any size goes out through a
// buffer of the caller's; libcurl reads each piece while Write waits. The handles are the
// caller's (uploads on one keep their connection).
class PushUpload {
 public:
  PushUpload(CURLM* multi, CURL* easy, std::string what);
  ~PushUpload();
  PushUpload(const PushUpload&) = delete;
  PushUpload& operator=(const PushUpload&) = delete;

  // Returns once libcurl has taken all of bytes; throws DestinationError when the transfer ended.
  void Write(std::string_view bytes);
  // Ends the upload and waits for the server's answer; throws DestinationError.
  void Finish();

 private:
  static size_t Read(char* buffer, size_t size, size_t count, void* self);
  void Pump(const std::function<bool()>& until);
  void ThrowIfEnded();

  CURLM* multi_;
  CURL* easy_;
  std::string what_;
  std::string_view pending_;
  bool ending_ = false;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace copies
