/*
 * Runs libcurl transfers for the remote destinations and turns their outcomes into results or
 * DestinationErrors. NewCurl gives every handle the same time-outs and buffer sizes. Perform puts
 * one CallSpec's headers, body and callbacks on a handle, performs it, and gathers status, error
 * text, kept body and headers into a CallResult; IsUnreachable and ThrowCallFailure then decide
 * between waiting and refusal. PushUpload drives a single upload on a multi handle, pausing
 * libcurl whenever the caller has no bytes pending and resuming it on the next Write.
 */
#include "copies/RemoteCall.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/AsciiText.h"

namespace copies {
namespace {

constexpr long kConnectSeconds = 15;
// Slower than this for that long, and the server counts as gone.
constexpr long kLowSpeedBytes = 1;
// With kLowSpeedBytes this aborts a transfer averaging under 1 byte a second over 60 seconds;
// libcurl reports that as CURLE_OPERATION_TIMEDOUT, which IsUnreachable counts as waiting.
constexpr long kLowSpeedSeconds = 60;
// The body kept of an answer that is not a success: an error document is small.
constexpr size_t kKeptBodyBytes = 64 * 1024;
constexpr int kPollMilliseconds = 1000;
// Larger than libcurl's 16 KiB and 64 KiB: libssh2 keeps that much of an SFTP read or write in
// flight, which is what its speed on a link with any latency depends on.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kSendBufferBytes = 512 * 1024;

struct ListFreer {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Receiver {
  CURL* easy;
  const CallSpec* spec;
  CallResult* result;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Receiver*>(user);
  const size_t n = size * count;
  long status = 0;
  // The status is asked for at every block, since it is known only once the headers are in; 0
  // covers SFTP, which has none.
  curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status == 0 || (status >= 200 && status <= 299);
  if (success && r->spec->sink) {
    try {
      r->spec->sink(std::string_view(data, n));
    } catch (...) {
      return 0;  // ends the transfer; the caller's own state says why
    }
  } else if (r->result->body.size() < kKeptBodyBytes) {
    r->result->body.append(data, std::min(n, kKeptBodyBytes - r->result->body.size()));
  }
  return n;
}

size_t ReceiveHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<CallResult*>(user);
  const std::string_view line(data, size * count);
  // Lines without a colon, such as the status line and the blank line ending the headers, are
  // skipped; a later header of the same name replaces an earlier one.
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    r->headers[platform::LowerCaseAscii(std::string(line.substr(0, colon)))] = std::string(value);
  }
  return size * count;
}

size_t SendBody(char* buffer, size_t size, size_t count, void* source) {
  auto* rest = static_cast<std::string_view*>(source);
  const size_t n = std::min(size * count, rest->size());
  std::memcpy(buffer, rest->data(), n);
  rest->remove_prefix(n);
  return n;
}

struct Body {
  std::string_view whole;
  std::string_view rest;
};

size_t SendBodyPart(char* buffer, size_t size, size_t count, void* source) {
  return SendBody(buffer, size, count, &static_cast<Body*>(source)->rest);
}

// libcurl sends a body again from its start on a new connection when the first one closed early.
int RewindBody(void* source, curl_off_t offset, int origin) {
  auto* body = static_cast<Body*>(source);
  // Only an absolute seek inside the body is served; an offset equal to its size leaves nothing to
  // send.
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > body->whole.size())
    return CURL_SEEKFUNC_CANTSEEK;
  body->rest = body->whole.substr(static_cast<size_t>(offset));
  return CURL_SEEKFUNC_OK;
}

}  // namespace

CurlEasy NewCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
  CurlEasy easy(curl_easy_init());
  if (!easy) throw DestinationError("libcurl could not start a transfer");
  // With this set, time-outs work without signals, which a program with several threads needs.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy.get(), CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
  return easy;
}

bool IsUnreachable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:  // the connection broke mid-body and the body could not be sent again
    case CURLE_SSH:               // the SSH session broke (the server went away mid-transfer)
      return true;
    default:
      return false;
  }
}

CallResult Perform(CURL* easy, const CallSpec& spec) {
  CallResult result;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListFreer> headers;
  // After the first header, curl_slist_append returns the same head pointer, and reset would free
  // the list it is handed back, so the pointer is released first. On failure it returns null, and
  // the list built so far stays owned and is freed.
  for (const std::string& h : spec.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (!grown) throw std::bad_alloc();
    headers.release();
    headers.reset(grown);
  }
  Receiver receiver{easy, &spec, &result};
  Body body;
  if (spec.upload) body.whole = body.rest = *spec.upload;
  curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReceiveHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &result);
  if (spec.upload) {
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, SendBodyPart);
    curl_easy_setopt(easy, CURLOPT_READDATA, &body);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, RewindBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &body);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.whole.size()));
  }
  // HEAD and GET need no custom verb; any other, such as DELETE, is sent by name, while an upload
  // with no method goes as libcurl's default for its protocol (PUT over HTTP).
  if (spec.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (!spec.method.empty() && spec.method != "HEAD" && spec.method != "GET")
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  result.code = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
  result.error = *error ? error : curl_easy_strerror(result.code);
  // Both options point at this call's locals (the error buffer on the stack and the header list
  // freed on return), so they are cleared before the handle is used again.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  return result;
}

void ThrowCallFailure(const std::string& what, const CallResult& r, const std::string& detail) {
  // A transport failure carries libcurl's words and may be waiting; a completed call that was
  // refused, such as an HTTP error status, is a refusal with the caller's detail.
  if (r.code != CURLE_OK) throw DestinationError(what + ": " + r.error, IsUnreachable(r.code));
  throw DestinationError(what + ": " + detail);
}

CurlMulti NewCurlMulti() {
  // The handle it returns is dropped at once; only the one-time global set-up is wanted.
  NewCurl();  // libcurl's global set-up
  CurlMulti multi(curl_multi_init());
  if (!multi) throw DestinationError("libcurl could not start a transfer");
  return multi;
}

PushUpload::PushUpload(CURLM* multi, CURL* easy, std::string what)
    : multi_(multi), easy_(easy), what_(std::move(what)) {
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, Read);
  curl_easy_setopt(easy_, CURLOPT_READDATA, this);
  curl_multi_add_handle(multi_, easy_);
}

PushUpload::~PushUpload() {
  curl_multi_remove_handle(multi_, easy_);
  // error_ lives in this object while the handle is the caller's and may outlive it, so the
  // pointer is cleared.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
}

size_t PushUpload::Read(char* buffer, size_t size, size_t count, void* self) {
  auto* p = static_cast<PushUpload*>(self);
  // With nothing pending, returning 0 ends the body once Finish has set ending_; before that, the
  // transfer pauses until the next Write hands over bytes.
  if (p->pending_.empty()) {
    if (p->ending_) return 0;
    p->paused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  const size_t n = std::min(size * count, p->pending_.size());
  std::memcpy(buffer, p->pending_.data(), n);
  p->pending_.remove_prefix(n);
  return n;
}

void PushUpload::Pump(const std::function<bool()>& until) {
  while (!done_ && !until()) {
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      done_ = true;
      result_ = CURLE_SEND_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued))
      if (m->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = m->data.result;
      }
    // No poll while paused: there is nothing to wait for until the caller supplies bytes, and the
    // loop's condition lets Write return.
    if (!done_ && !until() && !paused_) curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
  }
}

void PushUpload::ThrowIfEnded() {
  if (!done_) return;
  // Done with success while Write still had bytes means the server closed the upload before taking
  // them, which is a refusal.
  if (result_ == CURLE_OK) throw DestinationError(what_ + ": the server ended the upload early");
  throw DestinationError(what_ + ": " + (*error_ ? error_ : curl_easy_strerror(result_)), IsUnreachable(result_));
}

void PushUpload::Write(std::string_view bytes) {
  pending_ = bytes;
  // Pump stops once libcurl has copied every byte out, so the caller's bytes need to live only
  // until Write returns.
  Pump([&] { return pending_.empty(); });
  if (!pending_.empty()) ThrowIfEnded();
}

void PushUpload::Finish() {
  ending_ = true;
  Pump([] { return false; });
  if (result_ != CURLE_OK) ThrowIfEnded();
}

}  // namespace copies
