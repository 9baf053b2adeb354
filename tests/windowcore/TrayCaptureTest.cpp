// The tray program keeps the server's binary log when Admin.ini asks for it (BINLOG=S), in
// PASTA's "binlog" folder, and says where it stands in the icon's hint.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"
#include "tests/windowcore/FakeViews.h"
#include "windowcore/TrayWindow.h"

namespace {

namespace fs = std::filesystem;

// Admin.ini points at the server from BinlogHost and BinlogPort, enables BINLOG, and sets PASTA to
// a temporary folder.
TEST(TrayCapture, binlog_s_keeps_the_servers_log_beside_the_runs) {
  const std::string exe = testing_support::NewTempFolder("tray-capture");
  const std::string pasta = testing_support::NewTempFolder("tray-capture-pasta");
  std::ofstream(fs::path(exe) / "Admin.ini", std::ios::binary)
      << "[LOCAL]\r\nSERVIDOR=" << testing_support::BinlogHost() << "\r\nPORTA=" << testing_support::BinlogPort()
      << "\r\nBANCO=mysql\r\n[PROGRAMACAO]\r\nPASTA=" << pasta << "\r\nBINLOG=S\r\n";
  windowcore::ProgramContext context(
      {}, [](int) {}, exe);
  windowcore_test::FakeDataModule dataModule(context);
  windowcore_test::FakeTrayView view;
  // With an empty time text and no horaprog key, this test's ticks are about the capture only.
  view.timeText = "";
  {
    // The tray lives in this scope, so it is destroyed before the folders are removed.
    windowcore::TrayWindow tray(context, dataModule, view);
    tray.Tick();
    const fs::path index = fs::path(pasta) / "binlog" / "indice.json";
    bool archived = false;
    // Polls every 100 ms, 300 times, so up to 30 s, for indice.json under PASTA's binlog folder.
    for (int i = 0; i < 300 && !archived; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      archived = fs::exists(index);
    }
    EXPECT_TRUE(archived) << "no archive in " << pasta;
    // A second tick refreshes the hint, which must then span more than one line.
    tray.Tick();
    EXPECT_NE(view.hint.find("\n"), std::string::npos) << "the hint says where the capture stands: " << view.hint;
  }
  std::error_code ec;
  fs::remove_all(exe, ec);
  fs::remove_all(pasta, ec);
}

}  // namespace
