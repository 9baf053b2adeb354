#pragma once
// What the TLS suites share: connection settings of a kind, the value of a one-value query, and
// a fixture that makes connections to the test server in the mode of its parameter.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "access/MyConnection.h"
#include "tests/support/LiveServer.h"

namespace tls_test {

inline db::TlsSettings Verified(const std::string& caFile) {
  db::TlsSettings tls;
  tls.verifyServer = true;
  tls.caFile = caFile;
  return tls;
}

inline db::TlsSettings Mode(db::TlsMode mode) {
  db::TlsSettings tls;
  tls.mode = mode;
  return tls;
}

// The single value of a one-row, one-column result.
inline std::string Scalar(db::TMyConnection& c, std::string_view sql) {
  auto r = c.GetIConnection().session().Query(sql, false);
  const db::FieldValue* v = r ? r->Fetch() : nullptr;
  if (!v) throw std::runtime_error("no row for " + std::string(sql));
  return v[1].isNull ? std::string() : std::string(v[1].Bytes());
}

// The parameter is the connection mode: true for the direct protocol.
class ModeTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<db::TMyConnection> Connection(const db::TlsSettings& tls, const std::string& database = "") {
    auto c = testing_support::MakeConnection(GetParam(), database);
    c->Options.Tls = tls;
    return c;
  }
};

}  // namespace tls_test
