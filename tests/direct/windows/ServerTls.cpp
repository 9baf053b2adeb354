#include "tests/direct/ServerTls.h"

#include <stdexcept>

namespace direct_test {

struct TestPki::State {};
struct ServerTlsSession::State {};

std::string TestPki::Unavailable() {
  return "the scripted server's TLS end runs on Linux only (the Windows build has no TLS library to play a "
         "server with); the live server's TLS tests cover the client on both systems";
}

TestPki::TestPki() { throw std::logic_error(Unavailable()); }
TestPki::~TestPki() = default;
const std::string& TestPki::caFile() const { throw std::logic_error(Unavailable()); }
ServerTlsContext* TestPki::serverContext(bool) const { throw std::logic_error(Unavailable()); }
const TestPki& Pki() { throw std::logic_error(TestPki::Unavailable()); }

ServerTlsSession::ServerTlsSession(platform::sockets::Handle, ServerTlsContext*) {
  throw std::logic_error(TestPki::Unavailable());
}
ServerTlsSession::~ServerTlsSession() = default;
std::ptrdiff_t ServerTlsSession::Read(char*, size_t) { return -1; }
void ServerTlsSession::write(std::string_view) { throw std::logic_error(TestPki::Unavailable()); }
void ServerTlsSession::closeNotify() {}

}  // namespace direct_test
