/*
 * On Windows the test RSA key holds no state: construction and destruction do nothing, while
 * Shared, Pem and Decrypt each throw std::logic_error carrying the Unavailable text, so any test
 * that reaches them fails with that reason.
 */
#include "tests/direct/TestRsaKey.h"

#include <stdexcept>

namespace direct_test {

struct TestRsaKey::State {};

std::string TestRsaKey::Unavailable() {
  return "the RSA-OAEP round trip runs on Linux only: wine 8's CNG has no RSA-OAEP, and the client's "
         "encryption takes the same interface (platform/Crypto.h) on both systems";
}

const TestRsaKey& TestRsaKey::Shared() { throw std::logic_error(Unavailable()); }

TestRsaKey::TestRsaKey() = default;
TestRsaKey::~TestRsaKey() = default;
std::string TestRsaKey::Pem() const { throw std::logic_error(Unavailable()); }
std::string TestRsaKey::Decrypt(std::string_view) const { throw std::logic_error(Unavailable()); }

}  // namespace direct_test
