/*
 * Reads the test servers' addresses from the environment and builds root connections to them,
 * along with helpers that run SQL and name per-test databases. Every address lookup goes through
 * Env, so a missing or empty variable stops the test with a message instead of reaching some
 * default server. Connections are returned unopened, for the caller to adjust and open.
 */
#include "tests/support/LiveServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace testing_support {
namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An empty value counts as unset.
  if (!v || !*v)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/test, which starts the test server");
  return v;
}
}  // namespace

std::string TestHost() { return Env("TARVIX_TEST_HOST"); }
// std::stoul throws on a value that is not a number.
unsigned TestPort() { return static_cast<unsigned>(std::stoul(Env("TARVIX_TEST_PORT"))); }

std::string BinlogHost() { return Env("TARVIX_BINLOG_HOST"); }
unsigned BinlogPort() { return static_cast<unsigned>(std::stoul(Env("TARVIX_BINLOG_PORT"))); }
std::string BinlogSandbox() { return Env("TARVIX_BINLOG_SANDBOX"); }

namespace {
std::unique_ptr<db::TMyConnection> MakeConnectionTo(const std::string& host, unsigned port, bool direct,
                                                    const std::string& database) {
  auto c = std::make_unique<db::TMyConnection>();
  c->Server = host;
  c->Port = port;
  c->Username = "root";
  c->Password = kRootPassword;
  c->Database = database;
  c->ConnectionTimeout = 10;
  c->Options.Direct = direct;
  return c;
}
}  // namespace

std::unique_ptr<db::TMyConnection> MakeConnection(bool direct, const std::string& database) {
  return MakeConnectionTo(TestHost(), TestPort(), direct, database);
}

std::unique_ptr<db::TMyConnection> MakeBinlogConnection(bool direct, const std::string& database) {
  return MakeConnectionTo(BinlogHost(), BinlogPort(), direct, database);
}

void Exec(const std::string& sql, const std::string& database) {
  // A fresh connection for each call, released when c goes out of scope.
  auto c = MakeConnection(false, database);
  c->Open();
  c->ExecSQL(sql);
}

void RecreateDatabase(const std::string& name) {
  auto c = MakeConnection(false);
  c->Open();
  // Dropping first leaves the database empty even when an earlier run left one of that name
  // behind.
  c->ExecSQL("DROP DATABASE IF EXISTS `" + name + "`");
  c->ExecSQL("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4");
}

std::string PerTestDatabase(const std::string& prefix) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string full = std::string(info->test_suite_name()) + "." + info->name();
  std::string name = prefix + "_";
  // Letters and digits are lowercased and anything else becomes an underscore, e.g. prefix db with
  // test Suite.Case gives db_suite_case.
  for (char c : full) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  // A name longer than 48 characters keeps its first 40, then an underscore and a hash of the full
  // test name of at most seven digits: at most 48 characters, with long names still told apart.
  if (name.size() > 48) name = name.substr(0, 40) + "_" + std::to_string(std::hash<std::string>{}(full) % 10000000);
  return name;
}

}  // namespace testing_support
