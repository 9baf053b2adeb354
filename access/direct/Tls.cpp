// TLS with OpenSSL over memory buffers: OpenSSL never touches the socket, so every byte still
// moves through the channel below with its time limits, and no exception crosses OpenSSL.
#include "access/direct/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "access/direct/TlsRecord.h"

namespace db::direct {
namespace {

// Decrypted bytes kept for the packet layer; a record holds at most 16 KiB of them.
constexpr size_t kPlainChunk = size_t{1} << 14;

// The first queued OpenSSL error, in words.
std::string OpenSslReason() {
  const unsigned long e = ERR_peek_last_error();
  if (e == 0) return "unknown TLS failure";
  const int reason = ERR_GET_REASON(e);
  if (ERR_GET_LIB(e) == ERR_LIB_SSL && reason >= SSL_AD_REASON_OFFSET)
    return std::string("the server sent the TLS alert '") + SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET) +
           "'";
  const char* text = ERR_reason_error_string(e);
  return text ? text : "TLS failure " + std::to_string(e);
}

class OpenSslChannel final : public SecureChannel {
 public:
  OpenSslChannel(Channel& transport, const TlsOptions& options)
      : transport_(transport), host_(options.host), verify_(options.verify) {
    if (!ctx_) throw TlsError("cannot set up TLS: " + OpenSslReason());
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    if (verify_) {
      SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
      const bool loaded = options.caFile.empty()
                              ? SSL_CTX_set_default_verify_paths(ctx_.get()) == 1
                              : SSL_CTX_load_verify_locations(ctx_.get(), options.caFile.c_str(), nullptr) == 1;
      if (!loaded)
        throw TlsError("cannot read the CA certificates" +
                       (options.caFile.empty() ? std::string() : " of '" + options.caFile + "'") + ": " +
                       OpenSslReason());
    }
    ssl_.reset(SSL_new(ctx_.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl_ || !in || !out) {
      BIO_free(in);
      BIO_free(out);
      throw TlsError("cannot set up TLS: out of memory");
    }
    SSL_set_bio(ssl_.get(), in, out);  // the session owns both from here on
    in_ = in;
    out_ = out;
    const bool isAddress = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host_.c_str()) == 1;
    if (!isAddress) {
      SSL_set_tlsext_host_name(ssl_.get(), host_.c_str());
      if (verify_) SSL_set1_host(ssl_.get(), host_.c_str());
    }
  }

  void Handshake(const TimeLimit& limit) {
    Retry([&] { return SSL_connect(ssl_.get()); }, limit);
  }

  void ReadExact(char* dst, size_t n, const TimeLimit& limit) override {
    const size_t fromBuffer = std::min(n, end_ - pos_);
    std::memcpy(dst, plain_.data() + pos_, fromBuffer);
    pos_ += fromBuffer;
    dst += fromBuffer;
    n -= fromBuffer;
    while (n > 0) {  // the buffer is empty from here on
      // Large reads go straight to the destination; small ones fill the buffer for the packets after.
      if (n >= kPlainChunk) {
        const int got =
            Retry([&] { return SSL_read(ssl_.get(), dst, static_cast<int>(std::min<size_t>(n, INT_MAX))); }, limit);
        dst += got;
        n -= static_cast<size_t>(got);
        continue;
      }
      if (plain_.size() != kPlainChunk) plain_.resize(kPlainChunk);
      const size_t got =
          static_cast<size_t>(Retry([&] { return SSL_read(ssl_.get(), plain_.data(), kPlainChunk); }, limit));
      const size_t used = std::min(got, n);
      std::memcpy(dst, plain_.data(), used);
      pos_ = used;
      end_ = got;
      dst += used;
      n -= used;
    }
  }

  void WriteAll(std::string_view data, const TimeLimit& limit) override {
    while (!data.empty()) {
      const int chunk = static_cast<int>(std::min<size_t>(data.size(), INT_MAX));
      const int sent = Retry([&] { return SSL_write(ssl_.get(), data.data(), chunk); }, limit);
      data.remove_prefix(static_cast<size_t>(sent));
    }
  }

  std::string_view Buffered() const override { return {plain_.data() + pos_, end_ - pos_}; }
  void Consume(size_t n) override { pos_ += n; }

  TlsInfo Info() const override { return {SSL_get_version(ssl_.get()), SSL_get_cipher_name(ssl_.get())}; }

 private:
  // Runs op until it succeeds, moving ciphertext between the memory buffers and the transport
  // as OpenSSL asks. Returns op's positive result.
  template <class Op>
  int Retry(Op op, const TimeLimit& limit) {
    for (;;) {
      ERR_clear_error();
      const int r = op();
      const int error = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), r);
      if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) FailWith(error);
      Flush(limit);
      if (error == SSL_ERROR_NONE) return r;
      Feed(limit);
    }
  }

  [[noreturn]] void FailWith(int error) {
    const std::string cause = Describe(error);
    try {
      Flush({Clock::now(), std::chrono::milliseconds(0)});  // the alert telling the server why, if it fits at once
    } catch (...) {}
    throw TlsError(cause);
  }

  std::string Describe(int error) const {
    if (error == SSL_ERROR_ZERO_RETURN) return "the server closed the TLS session (alert 'close notify')";
    const long verified = SSL_get_verify_result(ssl_.get());
    if (verify_ && verified != X509_V_OK) {
      if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return "the server's certificate is not for the host '" + host_ + "'";
      return std::string("the server's certificate does not verify: ") + X509_verify_cert_error_string(verified);
    }
    return OpenSslReason();
  }

  // Sends what OpenSSL has written into its outgoing buffer.
  void Flush(const TimeLimit& limit) {
    char* data = nullptr;
    const long pending = BIO_get_mem_data(out_, &data);
    if (pending <= 0) return;
    transport_.WriteAll(std::string_view(data, static_cast<size_t>(pending)), limit);
    (void)BIO_reset(out_);
  }

  // Gives OpenSSL more ciphertext: what the transport has received, else at least one record
  // header, waiting for it.
  void Feed(const TimeLimit& limit) {
    if (recordLeft_ == 0) {
      char header[kTlsRecordHeaderSize];
      transport_.ReadExact(header, kTlsRecordHeaderSize, limit);
      recordLeft_ = TlsRecordBodySize(header);
      BIO_write(in_, header, kTlsRecordHeaderSize);
    }
    const std::string_view available = transport_.Buffered();
    if (!available.empty()) {
      const size_t n = std::min(available.size(), recordLeft_);
      BIO_write(in_, available.data(), static_cast<int>(n));
      transport_.Consume(n);
      recordLeft_ -= n;
      return;
    }
    scratch_.resize(recordLeft_);
    transport_.ReadExact(scratch_.data(), recordLeft_, limit);
    BIO_write(in_, scratch_.data(), static_cast<int>(recordLeft_));
    recordLeft_ = 0;
  }

  Channel& transport_;
  std::string host_;
  bool verify_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{SSL_CTX_new(TLS_client_method()), SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
  BIO* in_ = nullptr;      // ciphertext received, for OpenSSL to read; owned by ssl_
  BIO* out_ = nullptr;     // ciphertext OpenSSL wrote, to send; owned by ssl_
  size_t recordLeft_ = 0;  // bytes of the current record's body not yet given to OpenSSL
  std::string scratch_;
  std::string plain_;  // decrypted bytes received beyond what was asked for: [pos_, end_)
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace

bool TlsAvailable() { return true; }

std::unique_ptr<SecureChannel> StartTls(Channel& transport, const TlsOptions& options, const TimeLimit& limit) {
  auto channel = std::make_unique<OpenSslChannel>(transport, options);
  channel->Handshake(limit);
  return channel;
}

}  // namespace db::direct
