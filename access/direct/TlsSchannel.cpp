// TLS with Windows' own Schannel (SSPI). Schannel only transforms buffers: every byte still moves
// through the channel below with its time limits, one whole record at a time.
#include "access/direct/Tls.h"

#include <windows.h>
#include <security.h>
#include <wincrypt.h>
// Declares SCH_CREDENTIALS, the credentials structure that TLS 1.3 needs.
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>
#include <subauth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access/direct/TlsRecord.h"
#include "access/direct/TlsSchannelCertificate.h"
#include "platform/TextEncoding.h"
#include "platform/windows/SystemErrorText.h"

namespace db::direct {
namespace {

// No client certificate is ever offered (USE_SUPPLIED_CREDS with none supplied): a server that
// asks for one (MariaDB does) gets an empty answer instead of a pause for the caller to pick one.
constexpr DWORD kContextRequests = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                   ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                   ISC_REQ_MANUAL_CRED_VALIDATION | ISC_REQ_USE_SUPPLIED_CREDS;
// TLS 1.2 at least; what is newer is left to the system.
constexpr DWORD kProtocolsBelowTls12 =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
// The certificate is checked here after the handshake, never by Schannel on its own terms.
constexpr DWORD kCredentialFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
// Plain text encrypted per call to the transport: several records, one write.
constexpr size_t kWriteBatch = size_t{1} << 18;

std::string StatusText(SECURITY_STATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return platform::windows::SystemErrorText(static_cast<unsigned long>(status)) + " (" + hex + ")";
}

// Acquires client credentials: the current structure (which TLS 1.3 needs), else, on a Windows
// that predates it, the older one limited to TLS 1.2.
CredHandle AcquireCredentials() {
  CredHandle handle{};
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = kProtocolsBelowTls12;
  SCH_CREDENTIALS current{};
  current.dwVersion = SCH_CREDENTIALS_VERSION;
  current.dwFlags = kCredentialFlags;
  current.cTlsParameters = 1;
  current.pTlsParameters = &parameters;
  wchar_t package[] = UNISP_NAME_W;
  SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &current, nullptr,
                                                     nullptr, &handle, nullptr);
  if (status == SEC_E_UNKNOWN_CREDENTIALS || status == SEC_E_INTERNAL_ERROR) {
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = kCredentialFlags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr, nullptr,
                                       &handle, nullptr);
  }
  if (status != SEC_E_OK) throw TlsError("cannot set up TLS: " + StatusText(status));
  return handle;
}

std::string VersionName(DWORD protocol) {
  if (protocol & SP_PROT_TLS1_3_CLIENT) return "TLSv1.3";
  if (protocol & SP_PROT_TLS1_2_CLIENT) return "TLSv1.2";
  if (protocol & SP_PROT_TLS1_1_CLIENT) return "TLSv1.1";
  if (protocol & SP_PROT_TLS1_0_CLIENT) return "TLSv1";
  char hex[32];
  std::snprintf(hex, sizeof hex, "TLS (protocol 0x%lX)", static_cast<unsigned long>(protocol));
  return hex;
}

// The bulk cipher and its strength from the connection's algorithm ids, for a system that does not
// name the suite: less than the suite's name, but nothing guessed.
std::string AlgorithmText(const SecPkgContext_ConnectionInfo& connection) {
  const char* name = nullptr;
  switch (connection.aiCipher) {
    case CALG_AES_128:
    case CALG_AES_192:
    case CALG_AES_256:
    case CALG_AES:
      name = "AES";
      break;
    case CALG_3DES:
      name = "3DES";
      break;
    case CALG_RC4:
      name = "RC4";
      break;
  }
  char text[64];
  if (name)
    std::snprintf(text, sizeof text, "%s-%lu", name, static_cast<unsigned long>(connection.dwCipherStrength));
  else
    std::snprintf(text, sizeof text, "cipher 0x%X (%lu bits)", connection.aiCipher,
                  static_cast<unsigned long>(connection.dwCipherStrength));
  return text;
}

// https://www.rfc-editor.org/rfc/rfc5246#section-6.2.1 (content types)
constexpr uint8_t kAlertContentType = 21;

std::string_view DataOf(const SecBuffer (&buffers)[4]) {
  for (const SecBuffer& b : buffers)
    if (b.BufferType == SECBUFFER_DATA) return {static_cast<const char*>(b.pvBuffer), b.cbBuffer};
  return {};
}

SecBuffer ExtraOf(const SecBuffer (&buffers)[4]) {
  for (const SecBuffer& b : buffers)
    if (b.BufferType == SECBUFFER_EXTRA) return b;
  return {0, SECBUFFER_EMPTY, nullptr};
}

// Owns the buffers Schannel allocates for its output tokens.
struct OutputToken {
  SecBuffer buffers[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
  SecBufferDesc desc{SECBUFFER_VERSION, 2, buffers};
  ~OutputToken() {
    for (SecBuffer& b : buffers)
      if (b.pvBuffer) FreeContextBuffer(b.pvBuffer);
  }
  std::string_view Token() const {
    return {static_cast<const char*>(buffers[0].pvBuffer), buffers[0].pvBuffer ? buffers[0].cbBuffer : 0};
  }
};

class SchannelChannel final : public SecureChannel {
 public:
  SchannelChannel(Channel& transport, const TlsOptions& options)
      : transport_(transport), options_(options), credentials_(AcquireCredentials()) {
    // Names in the server name extension; an address has no place there.
    if (!IsIpAddress(options.host)) {
      const std::u16string wide = platform::Utf8ToUtf16(options.host);
      serverName_.assign(wide.begin(), wide.end());
    }
  }

  ~SchannelChannel() override {
    if (haveContext_) DeleteSecurityContext(&context_);
    FreeCredentialsHandle(&credentials_);
  }

  void Handshake(const TimeLimit& limit) {
    Negotiate(limit);
    info_ = QueryInfo();
    if (options_.verify) VerifyServer();
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
      throw TlsError("cannot set up TLS: the record sizes are unknown");
  }

  void ReadExact(char* dst, size_t n, const TimeLimit& limit) override {
    while (n > 0) {
      if (pos_ == plain_.size()) DecryptRecord(limit);
      const size_t used = std::min(n, plain_.size() - pos_);
      std::memcpy(dst, plain_.data() + pos_, used);
      pos_ += used;
      dst += used;
      n -= used;
    }
  }

  void WriteAll(std::string_view data, const TimeLimit& limit) override {
    while (!data.empty()) {
      sealed_.clear();
      while (!data.empty() && sealed_.size() < kWriteBatch) {
        const size_t chunk = std::min<size_t>(data.size(), sizes_.cbMaximumMessage);
        Seal(data.substr(0, chunk));
        data.remove_prefix(chunk);
      }
      transport_.WriteAll(sealed_, limit);
    }
  }

  std::string_view Buffered() const override { return std::string_view(plain_).substr(pos_); }
  void Consume(size_t n) override { pos_ += n; }
  TlsInfo Info() const override { return info_; }

 private:
  // Runs InitializeSecurityContext until the handshake is done: the first one, or the one the
  // server starts later (a renegotiation, or TLS 1.3's messages after the handshake), whose
  // first bytes are already in cipher_.
  void Negotiate(const TimeLimit& limit) {
    bool askedForCredentials = false;
    for (;;) {
      SecBuffer input[2] = {{static_cast<unsigned long>(cipher_.size()), SECBUFFER_TOKEN, cipher_.data()},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inputDesc{SECBUFFER_VERSION, 2, input};
      OutputToken output;
      unsigned long granted = 0;
      const SECURITY_STATUS status = InitializeSecurityContextW(
          &credentials_, haveContext_ ? &context_ : nullptr, serverName_.empty() ? nullptr : serverName_.data(),
          kContextRequests, 0, 0, haveContext_ ? &inputDesc : nullptr, 0, &context_, &output.desc, &granted, nullptr);
      if (!haveContext_ && !FAILED(status)) haveContext_ = true;
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        ReceiveRecord(limit);
        continue;
      }
      if (FAILED(status)) {
        SendAlert(output);
        throw TlsError(HandshakeFailure(status));
      }
      // The server asked for a client certificate and the system wants one picked: the same
      // input again goes on without one. Nothing of the input was taken.
      if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
        if (askedForCredentials)
          throw TlsError("the server insists on a client certificate, which this program has none of");
        askedForCredentials = true;
        continue;
      }
      if (!output.Token().empty()) transport_.WriteAll(output.Token(), limit);
      KeepUnread(input[1]);
      if (status == SEC_E_OK) return;
      if (status != SEC_I_CONTINUE_NEEDED) throw TlsError("the TLS handshake stopped: " + StatusText(status));
      if (cipher_.empty()) ReceiveRecord(limit);
    }
  }

  // A handshake the server starts later: its certificate is checked again, as the first was.
  void Renegotiate(const TimeLimit& limit) {
    Negotiate(limit);
    info_ = QueryInfo();
    if (options_.verify) VerifyServer();
  }

  // The best effort to tell the server why before giving up: the alert, if it goes at once.
  void SendAlert(const OutputToken& output) {
    if (output.Token().empty()) return;
    try {
      transport_.WriteAll(output.Token(), {Clock::now(), std::chrono::milliseconds(0)});
    } catch (...) {}
  }

  static std::string HandshakeFailure(SECURITY_STATUS status) {
    if (status == SEC_E_ILLEGAL_MESSAGE) return "the server refused the TLS handshake (it sent an alert)";
    if (status == SEC_E_ALGORITHM_MISMATCH)
      return "the server and this system share no TLS version or cipher (TLS 1.2 at least)";
    return "the TLS handshake failed: " + StatusText(status);
  }

  // What Schannel left unread (SECBUFFER_EXTRA) stays at the front of cipher_; the rest is done.
  void KeepUnread(const SecBuffer& extra) {
    const size_t left = extra.BufferType == SECBUFFER_EXTRA ? extra.cbBuffer : 0;
    cipher_.erase(0, cipher_.size() - left);
  }

  // Appends one more whole record to cipher_, or completes the one it ends in: Schannel takes
  // no partial record, and reading beyond one could wait for bytes the server never sends.
  void ReceiveRecord(const TimeLimit& limit) {
    size_t missing = MissingOfLastRecord();
    if (missing == 0) {
      Receive(kTlsRecordHeaderSize, limit);
      missing = MissingOfLastRecord();
    }
    Receive(missing, limit);
  }

  // Bytes the last record in cipher_ still lacks, header or body; 0 when cipher_ ends with a record.
  size_t MissingOfLastRecord() const {
    size_t at = 0;
    for (;;) {
      if (at == cipher_.size()) return 0;
      if (cipher_.size() - at < kTlsRecordHeaderSize) return at + kTlsRecordHeaderSize - cipher_.size();
      const size_t end = at + kTlsRecordHeaderSize + TlsRecordBodySize(cipher_.data() + at);
      if (end > cipher_.size()) return end - cipher_.size();
      at = end;
    }
  }

  // n more bytes into cipher_, taking what the transport already has first.
  void Receive(size_t n, const TimeLimit& limit) {
    const std::string_view ready = transport_.Buffered();
    const size_t fromBuffer = std::min(n, ready.size());
    cipher_.append(ready.data(), fromBuffer);
    transport_.Consume(fromBuffer);
    const size_t at = cipher_.size();
    cipher_.resize(at + n - fromBuffer);
    transport_.ReadExact(cipher_.data() + at, n - fromBuffer, limit);
  }

  // Decrypts the next record carrying data into plain_.
  void DecryptRecord(const TimeLimit& limit) {
    plain_.clear();
    pos_ = 0;
    while (plain_.empty()) {
      if (cipher_.empty()) ReceiveRecord(limit);
      SecBuffer buffers[4] = {{static_cast<unsigned long>(cipher_.size()), SECBUFFER_DATA, cipher_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const bool closing = static_cast<uint8_t>(cipher_[0]) == kAlertContentType;  // TLS 1.2 shows the type
      const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        ReceiveRecord(limit);
        continue;
      }
      // Windows says so; wine gives no data out of the record that carried the alert.
      if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && closing && DataOf(buffers).empty()))
        throw TlsError("the server closed the TLS session (alert 'close notify')");
      if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE)
        throw TlsError("cannot decrypt what the server sent: " + StatusText(status));
      plain_.append(DataOf(buffers));
      KeepUnread(ExtraOf(buffers));
      if (status == SEC_I_RENEGOTIATE) Renegotiate(limit);
    }
  }

  // Appends one encrypted record of data to sealed_.
  void Seal(std::string_view data) {
    const size_t at = sealed_.size();
    sealed_.resize(at + sizes_.cbHeader + data.size() + sizes_.cbTrailer);
    char* record = sealed_.data() + at;
    std::memcpy(record + sizes_.cbHeader, data.data(), data.size());
    SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record},
                            {static_cast<unsigned long>(data.size()), SECBUFFER_DATA, record + sizes_.cbHeader},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes_.cbHeader + data.size()},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
    if (status != SEC_E_OK) throw TlsError("cannot encrypt for the server: " + StatusText(status));
    sealed_.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
  }

  void VerifyServer() {
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK || !certificate)
      throw TlsError("the server sent no certificate");
    try {
      VerifyServerCertificate(certificate, options_);
    } catch (...) {
      CertFreeCertificateContext(certificate);
      throw;
    }
    CertFreeCertificateContext(certificate);
  }

  // The version as OpenSSL spells it, and the cipher suite's standard name where the system
  // tells it; else what the connection's algorithms say.
  TlsInfo QueryInfo() {
    SecPkgContext_ConnectionInfo connection{};
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &connection) != SEC_E_OK)
      throw TlsError("cannot tell the TLS version of the connection");
    TlsInfo info{VersionName(connection.dwProtocol), ""};
    // Checked here too: not every system honours the protocols disabled in the credentials.
    if (!(connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)))
      throw TlsError("the server agreed on " + info.version + ", but TLS 1.2 at least is required");
    SecPkgContext_CipherInfo cipher{};
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK)
      info.cipher = platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(cipher.szCipherSuite));
    // A system that knows only part of the suite marks the rest (wine: "..._GCM_<unknown>").
    if (info.cipher.empty() || info.cipher.find('<') != std::string::npos) info.cipher = AlgorithmText(connection);
    return info;
  }

  Channel& transport_;
  TlsOptions options_;
  CredHandle credentials_;
  CtxtHandle context_{};
  bool haveContext_ = false;
  std::wstring serverName_;  // empty for an address
  SecPkgContext_StreamSizes sizes_{};
  TlsInfo info_;
  std::string cipher_;  // ciphertext received and not yet decrypted, from a record's start
  std::string plain_;   // the last record's plain text: [pos_, size) not yet read
  size_t pos_ = 0;
  std::string sealed_;  // ciphertext on its way out
};

}  // namespace

bool TlsAvailable() { return true; }

std::unique_ptr<SecureChannel> StartTls(Channel& transport, const TlsOptions& options, const TimeLimit& limit) {
  auto channel = std::make_unique<SchannelChannel>(transport, options);
  channel->Handshake(limit);
  return channel;
}

}  // namespace db::direct
