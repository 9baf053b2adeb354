// A MySQL server is refused before the capture asks it for anything: the scripted server greets
// as MySQL 8 and then hears only the client's goodbye.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "binlog/Capture.h"
#include "tests/direct/FakeServer.h"
#include "tests/support/TestSystem.h"

namespace {

TEST(NotMariaDB, a_mysql_server_is_refused_saying_so) {
  std::string heard;
  direct_test::FakeServer server([&heard](direct_test::Peer& p) {
    direct_test::AcceptAnyLogin(p, nullptr, "8.0.36");
    heard = p.drainUntilClosed();
  });
  const std::string dir = testing_support::NewTempFolder("tarvix-mysql");
  binlog::CaptureSettings settings;
  settings.server.host = "127.0.0.1";
  settings.server.port = server.port();
  settings.archive = (std::filesystem::path(dir) / "binlog").string();
  const std::atomic<bool> stop{false};
  const binlog::CaptureReport r = binlog::Capture(settings, nullptr).Run(stop);
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(heard, std::string("\x01\x00\x00\x00\x01", 5)) << "only COM_QUIT";
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.state, binlog::CaptureState::Refused);
  EXPECT_EQ(r.problem, binlog::Problem::NotMariaDB);
  EXPECT_NE(r.detail.find("8.0.36"), std::string::npos);
}

}  // namespace
