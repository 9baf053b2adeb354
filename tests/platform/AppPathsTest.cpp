/*
 * Checks the platform path helpers. The folder of the running executable ends with the path
 * delimiter and holds the test binary. AdminIniPath joins a folder and Admin.ini with exactly one
 * delimiter. AdminIniPlaces lists the places searched, in order, built from the program folder,
 * the XDG config value and HOME.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/TempFolder.h"

namespace platform {
namespace {

TEST(AppPaths, RealExecutableFolderHoldsThisTest) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // Because the folder ends with the delimiter, a file name can be appended directly, as the check
  // below does.
  EXPECT_EQ(folder.back(), PathDelimiter());
  // The test executable is named by its CMake target.
  const std::string name =
#ifdef _WIN32
      "platform_tests.exe";
#else
      "platform_tests";
#endif
  EXPECT_TRUE(std::filesystem::exists(folder + name)) << folder;
}

TEST(AppPaths, AdminIniLivesInTheGivenFolder) {
  const std::string folder = std::string("dir") + PathDelimiter() + "sub";
  EXPECT_EQ(AdminIniPath(folder), folder + PathDelimiter() + "Admin.ini");
  // A folder that already ends with the delimiter gets no second one.
  EXPECT_EQ(AdminIniPath(folder + PathDelimiter()), folder + PathDelimiter() + "Admin.ini") << "delimiter doubled";
}

TEST(AppPaths, AdminIniIsLookedForBesideTheProgramThenForTheUserThenForTheSystem) {
  struct Case {
    const char* xdg;
    const char* home;
    std::vector<std::string> places;
  };
  // An empty XDG value is treated like an absent one and falls back to HOME/.config. With neither
  // value set, only the program folder and /etc/tarvix remain.
  const Case cases[] = {
      {"/x/cfg", "/home/ana", {"/opt/t/Admin.ini", "/x/cfg/tarvix/Admin.ini", "/etc/tarvix/Admin.ini"}},
      {nullptr, "/home/ana", {"/opt/t/Admin.ini", "/home/ana/.config/tarvix/Admin.ini", "/etc/tarvix/Admin.ini"}},
      {"", "/home/ana", {"/opt/t/Admin.ini", "/home/ana/.config/tarvix/Admin.ini", "/etc/tarvix/Admin.ini"}},
      {nullptr, nullptr, {"/opt/t/Admin.ini", "/etc/tarvix/Admin.ini"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdminIniPlaces("/opt/t/", c.xdg, c.home), c.places) << (c.xdg ? c.xdg : "(null)");
}

}  // namespace
}  // namespace platform
