/*
 * Carries out a copy's S3 requests over one reused libcurl handle, which libcurl signs with
 * Signature Version 4 from the region, access key and secret the constructor sets once. Each
 * public call builds a Request. Send turns it into a path-style URL with the body's hash header
 * and clears the options the previous request left. Failed answers go to Fail, which throws
 * DestinationError worded from the service's XML error code. A multipart upload runs StartUpload,
 * then PutPart per part, then FinishUpload or AbortUpload.
 */
#include "copies/S3Client.h"

#include "platform/PasswordFile.h"
#include "runfiles/Sha256.h"

namespace copies {
namespace {

std::string Sha256Hex(std::string_view bytes) {
  runfiles::Sha256 sha;
  sha.Update(bytes);
  return sha.FinishHex();
}

// Only the five named XML entities are replaced; any other '&' sequence, a numeric reference for
// example, is copied unchanged.
std::string XmlUnescaped(std::string_view text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&')
      for (const auto& [entity, c] : kEntities)
        if (text.substr(i, std::char_traits<char>::length(entity)) == entity) {
          out += c;
          i += std::char_traits<char>::length(entity);
          replaced = true;
          break;
        }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every text of <tag>…</tag>, in document order.
std::vector<std::string> TagTexts(std::string_view xml, const std::string& tag) {
  std::vector<std::string> texts;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  // Only the bare tag with no attributes matches. A tag left unclosed ends the search, and the
  // texts found before it are kept.
  for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at)) {
    const size_t start = at + open.size();
    const size_t end = xml.find(close, start);
    if (end == std::string_view::npos) break;
    texts.push_back(XmlUnescaped(xml.substr(start, end - start)));
    at = end + close.size();
  }
  return texts;
}

std::string TagText(std::string_view xml, const std::string& tag) {
  const std::vector<std::string> texts = TagTexts(xml, tag);
  return texts.empty() ? "" : texts.front();
}

// Plain http reaches only this machine's own services: a shop's rows never cross a network in clear.
bool PlainHttpToAnotherMachine(const std::string& endpoint) {
  constexpr std::string_view kHttp = "http://";
  if (endpoint.rfind(kHttp, 0) != 0) return false;
  std::string_view host = std::string_view(endpoint).substr(kHttp.size());
  host = host.substr(0, host.find('/'));
  // The IPv6 loopback is tested before the port is cut, because its own colons would otherwise
  // split it.
  if (host.rfind("[::1]", 0) == 0) return false;
  host = host.substr(0, host.find(':'));
  return !(host == "localhost" || host.rfind("127.", 0) == 0);
}

}  // namespace

std::vector<std::string> S3Headers(std::string_view body, const std::string& amzDate) {
  // Every request carries its body's hash, even an empty body's, so GET and DELETE send the hash
  // of no bytes.
  std::vector<std::string> headers = {"x-amz-content-sha256: " + Sha256Hex(body)};
  if (!amzDate.empty()) headers.push_back("x-amz-date: " + amzDate);
  return headers;
}

std::string S3ErrorText(const std::string& body) {
  const std::string code = TagText(body, "Code");
  // A body without <Code> is not an S3 error document, so its first 200 characters are shown
  // instead.
  if (code.empty()) return body.substr(0, 200);
  const std::string message = TagText(body, "Message");
  return message.empty() ? code : code + ": " + message;
}

void SignS3(CURL* easy, const std::string& region, const std::string& accessKey, const std::string& secret) {
  // For region "us-east-1" libcurl receives "aws:amz:us-east-1:s3" and computes each request's
  // signature itself from the access key and secret passed as user name and password.
  const std::string sigv4 = "aws:amz:" + region + ":s3";
  curl_easy_setopt(easy, CURLOPT_AWS_SIGV4, sigv4.c_str());
  curl_easy_setopt(easy, CURLOPT_USERNAME, accessKey.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, secret.c_str());
}

S3Client::S3Client(S3Settings settings, S3Address address)
    : settings_(std::move(settings)), address_(std::move(address)) {
  name_ = "s3://" + address_.bucket + (address_.prefix.empty() ? "" : "/" + address_.prefix);
  if (settings_.endpoint.empty())
    throw DestinationError(name_ + ": no S3 endpoint configured ([COPIAS] S3_ENDERECO, --s3-endpoint)");
  if (settings_.accessKey.empty())
    throw DestinationError(name_ + ": no S3 access key configured ([COPIAS] S3_CHAVE_ACESSO, --s3-access-key)");
  if (settings_.endpoint.rfind("https://", 0) != 0 && settings_.endpoint.rfind("http://", 0) != 0)
    throw DestinationError(name_ + ": the S3 endpoint must be https://HOST[:PORT], not '" + settings_.endpoint + "'");
  if (PlainHttpToAnotherMachine(settings_.endpoint))
    throw DestinationError(name_ + ": the S3 endpoint " + settings_.endpoint +
                           " is plain http to another machine, which would carry the copies in clear; use https://");
  try {
    secret_ = platform::ReadPasswordFile(settings_.secretFile);
  } catch (const std::exception& e) {
    throw DestinationError(name_ + ": the S3 secret key cannot be used: " + e.what());
  }
  while (!settings_.endpoint.empty() && settings_.endpoint.back() == '/') settings_.endpoint.pop_back();
  easy_ = NewCurl();
  CURL* c = easy_.get();
  // The handle allows only http and https and keeps peer and host name verification on. When
  // caFile is set, it replaces the system's CA store.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
  SignS3(c, settings_.region, settings_.accessKey, secret_);
}

CallResult S3Client::Send(const Request& request) {
  CallSpec spec;
  // Path-style URL: ENDPOINT/BUCKET/KEY. The key is percent-encoded with its slashes kept, and the
  // query is appended exactly as the caller encoded it.
  spec.url = settings_.endpoint + "/" + address_.bucket + "/" + EncodeS3Key(request.key);
  if (!request.query.empty()) spec.url += "?" + request.query;
  spec.method = request.method;
  spec.headers = S3Headers(request.body);
  // libcurl would otherwise ask for a go-ahead before each body.
  spec.headers.push_back("Expect:");
  std::string_view body = request.body;
  // Only PUT and POST send a body; upload points at a local view of it that lives until Perform
  // returns.
  if (request.method == "PUT" || request.method == "POST") spec.upload = &body;
  spec.sink = request.sink;
  CURL* c = easy_.get();
  // Options of the previous request that this one must not inherit.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  return Perform(c, spec);
}

void S3Client::Fail(const std::string& what, const CallResult& r) const {
  std::string detail = "HTTP " + std::to_string(r.status);
  if (!r.body.empty()) detail += " " + S3ErrorText(r.body);
  const std::string code = TagText(r.body, "Code");
  // Three common codes replace the raw detail with plain words on what is misconfigured; any other
  // code keeps the HTTP status and the service's own text.
  if (code == "NoSuchBucket")
    detail = "the bucket \"" + address_.bucket + "\" does not exist at " + settings_.endpoint;
  else if (code == "InvalidAccessKeyId")
    detail = "the service does not know the access key \"" + settings_.accessKey + "\"";
  else if (code == "SignatureDoesNotMatch")
    detail = "the secret key does not match the access key (SignatureDoesNotMatch)";
  // A busy or failing service mends by itself: tried again later, as a server that is away.
  const bool waiting = r.code == CURLE_OK && (r.status >= 500 || r.status == 429);
  // A 5xx or 429 answer is thrown with the second argument true. Transport errors and all other
  // statuses go through ThrowCallFailure.
  if (r.code == CURLE_OK && waiting) throw DestinationError(name_ + ": " + what + ": " + detail, true);
  ThrowCallFailure(name_ + ": " + what, r, detail);
}

void S3Client::Put(const std::string& key, std::string_view bytes) {
  const CallResult r = Send({"PUT", key, "", bytes, nullptr});
  if (!r.Ok()) Fail("cannot store " + key, r);
}

std::string S3Client::StartUpload(const std::string& key) {
  // POST ?uploads= opens a multipart upload; the id returned in <UploadId> names it in every later
  // part, completion and abort.
  const CallResult r = Send({"POST", key, "uploads=", "", nullptr});
  if (!r.Ok()) Fail("cannot start the upload of " + key, r);
  std::string id = TagText(r.body, "UploadId");
  if (id.empty()) throw DestinationError(name_ + ": the service gave no upload id for " + key);
  return id;
}

std::string S3Client::PutPart(const std::string& key, const std::string& uploadId, int number, std::string_view bytes,
                              bool* noSuchUpload) {
  // The parameters stay in name order, partNumber before uploadId, as Request's query field
  // requires; the id is percent-encoded, slashes included.
  const std::string query = "partNumber=" + std::to_string(number) + "&uploadId=" + EncodeS3Query(uploadId);
  const CallResult r = Send({"PUT", key, query, bytes, nullptr});
  if (!r.Ok()) {
    // This is set before Fail throws, so the caller's catch can tell a vanished upload from other
    // failures.
    if (noSuchUpload) *noSuchUpload = TagText(r.body, "Code") == "NoSuchUpload";
    Fail("cannot store part " + std::to_string(number) + " of " + key, r);
  }
  // The ETag is looked up under the lower-case header name and returned unchanged, quotes
  // included, for FinishUpload to list.
  const auto etag = r.headers.find("etag");
  if (etag == r.headers.end() || etag->second.empty())
    throw DestinationError(name_ + ": the service gave no ETag for part " + std::to_string(number) + " of " + key);
  return etag->second;
}

void S3Client::FinishUpload(const std::string& key, const std::string& uploadId, const std::vector<S3Part>& parts) {
  std::string xml = "<CompleteMultipartUpload>";
  // Parts are listed in the order given, each ETag XML-escaped, so "abc" with its quotes goes as
  // &quot;abc&quot;.
  for (const S3Part& p : parts)
    xml +=
        "<Part><PartNumber>" + std::to_string(p.number) + "</PartNumber><ETag>" + XmlEscaped(p.etag) + "</ETag></Part>";
  xml += "</CompleteMultipartUpload>";
  const CallResult r = Send({"POST", key, "uploadId=" + EncodeS3Query(uploadId), xml, nullptr});
  // The service may answer 200 and still report an error in the body.
  if (!r.Ok() || r.body.find("<Error>") != std::string::npos) Fail("cannot complete the upload of " + key, r);
}

void S3Client::AbortUpload(const std::string& key, const std::string& uploadId) {
  // The answer is not checked, so a failed abort throws nothing.
  Send({"DELETE", key, "uploadId=" + EncodeS3Query(uploadId), "", nullptr});
}

bool S3Client::Get(const std::string& key, const std::function<void(std::string_view)>& sink) {
  const CallResult r = Send({"GET", key, "", "", sink});
  // A 404 counts as a missing object only when the code is not NoSuchBucket; a missing bucket
  // falls through to Fail as an error.
  if (r.code == CURLE_OK && r.status == 404 && TagText(r.body, "Code") != "NoSuchBucket") return false;
  if (!r.Ok()) Fail("cannot read " + key + " back", r);
  return true;
}

}  // namespace copies
