/*
 * Tests how run folders are named and created. A name is the chosen folder, a delimiter, the local
 * time as YYYYMMDDhhmmss, and a closing delimiter. CreateNewRunFolder takes its time from a Clock
 * and moves one second forward past any entry that already holds a name, creating missing parents.
 * Failures throw runtime_error naming the path and, off Windows, the system's reason.
 */
#include "runfiles/RunFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/AppPaths.h"
#include "tests/runfiles/TempFolder.h"

namespace runfiles {
namespace {

using testing::HasSubstr;

// Cases are written with '/', which stands for the platform's delimiter.
std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::PathDelimiter());
  return path;
}

// tm_isdst = -1 leaves daylight saving undecided, as the C library defines. Years and months are
// given naturally here and shifted to struct tm's form.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  time.tm_isdst = -1;
  return time;
}

// A trailing delimiter on the chosen folder is not doubled, and an empty chosen folder yields a
// name at the root.
TEST(RunFolderName, AppendsTheStampBetweenDelimiters) {
  struct Case {
    const char* chosen;
    std::tm time;
    const char* expected;
  };
  const Case cases[] = {
      {"/backups", Time(2023, 12, 31, 23, 59, 59), "/backups/20231231235959/"},
      {"/backups/", Time(2023, 12, 31, 23, 59, 59), "/backups/20231231235959/"},
      {"", Time(2023, 12, 31, 23, 59, 59), "/20231231235959/"},
      {"relative/dir", Time(2024, 1, 2, 3, 4, 5), "relative/dir/20240102030405/"},
      {"/b", Time(2031, 6, 7, 0, 0, 0), "/b/20310607000000/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunFolderName(Native(c.chosen), c.time), Native(c.expected)) << '"' << c.chosen << '"';
}

#ifndef _WIN32
// A zone away from UTC, so that a conversion to UTC instead of local time shows.
class InIndiaTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) oldZone_ = old;
    // In POSIX TZ syntax the angle brackets name the zone, and "-5:30" means five and a half hours
    // east of UTC. tzset makes the change take effect.
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
  }

  void TearDown() override {
    if (hadZone_)
      setenv("TZ", oldZone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  bool hadZone_ = false;
  std::string oldZone_;
};

TEST_F(InIndiaTime, NewNameUsesTheClockInLocalTime) {
  // 22:35:06 UTC plus 5:30 is 04:05:06 the next day, which gives 20310203040506.
  const std::time_t utc20310202223506 = 1927838106;
  EXPECT_EQ(NewRunFolderName("x", [&] { return utc20310202223506; }), "x/20310203040506/");
}
#endif

class CreateNewRunFolderTest : public test::TempFolderTest {
 protected:
  static constexpr std::time_t kNow = 1703980799;
  const Clock clock_ = [] { return kNow; };

  // Builds the expected name by formatting the given second in local time.
  std::string NameAt(const std::string& chosen, std::time_t when) const {
    return RunFolderName(chosen, LocalTime(when));
  }
};

// The clock never advances, so each call finds the previous folder and moves on one second. A
// chosen folder with a trailing delimiter gives the same series.
TEST_F(CreateNewRunFolderTest, RunsInTheSameSecondGetFoldersOneSecondApart) {
  const std::string chosen = In("destino");
  const std::string first = CreateNewRunFolder(chosen, clock_);
  const std::string second = CreateNewRunFolder(chosen, clock_);
  const std::string third = CreateNewRunFolder(chosen + platform::PathDelimiter(), clock_);
  EXPECT_EQ(first, NameAt(chosen, kNow));
  EXPECT_EQ(second, NameAt(chosen, kNow + 1));
  EXPECT_EQ(third, NameAt(chosen, kNow + 2));
  EXPECT_TRUE(platform::EndsWithPathDelimiter(third));
  EXPECT_EQ(Entries(chosen).size(), 3u);
}

TEST_F(CreateNewRunFolderTest, NeverReusesWhatHoldsTheName) {
  // An earlier run's folder with its script, and a file that happens to hold the next name.
  const std::string chosen = Folder();
  const std::string earlier = NameAt(chosen, kNow);
  CreateFolderWithParents(earlier);
  Write(earlier + "cidades.sql", "earlier run");
  std::string file = NameAt(chosen, kNow + 1);
  // Dropping the trailing delimiter makes a regular file take the name for kNow + 1. Creation must
  // therefore skip both taken names and land on kNow + 2.
  file.pop_back();
  Write(file, "not a folder");

  const std::string created = CreateNewRunFolder(chosen, clock_);
  EXPECT_EQ(created, NameAt(chosen, kNow + 2));
  EXPECT_TRUE(std::filesystem::is_empty(created));
  EXPECT_EQ(Read(earlier + "cidades.sql"), "earlier run");
  EXPECT_EQ(Read(file), "not a folder");
}

TEST_F(CreateNewRunFolderTest, CreatesTheChosenFolderWithItsParents) {
  const std::string chosen = In(Native("one/two/three"));
  const std::string created = CreateNewRunFolder(chosen, clock_);
  EXPECT_EQ(created, NameAt(chosen, kNow));
  EXPECT_TRUE(std::filesystem::is_directory(created));
}

TEST_F(CreateNewRunFolderTest, FailsUnderARegularFileNamingPathAndReason) {
  Write(In("file"), "x");
  try {
    // Creation must fail because a regular file stands where a folder is needed, and it must name
    // that file.
    CreateNewRunFolder(In(Native("file/sub")), clock_);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr(In("file")));
#ifndef _WIN32
    EXPECT_THAT(error.what(), HasSubstr(std::strerror(ENOTDIR)));
#endif
  }
}

class CreateFolderWithParentsTest : public test::TempFolderTest {};

TEST_F(CreateFolderWithParentsTest, CreatesEveryMissingLevel) {
  const std::string path = In(Native("one/two/three/"));
  CreateFolderWithParents(path);
  EXPECT_TRUE(std::filesystem::is_directory(path));

  // A second call on a folder that already exists must not throw.
  EXPECT_NO_THROW(CreateFolderWithParents(path)) << "an existing folder is fine";
}

TEST_F(CreateFolderWithParentsTest, FailsUnderARegularFileNamingPathAndReason) {
  Write(In("file"), "x");
  for (const std::string& path : {In("file"), In(Native("file/sub/deeper"))}) {
    try {
      CreateFolderWithParents(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& error) {
      // The error quotes the path it was given, whether the file is the path itself or a parent of
      // it.
      EXPECT_THAT(error.what(), HasSubstr('"' + path + '"'));
#ifndef _WIN32
      EXPECT_THAT(error.what(), HasSubstr(std::strerror(ENOTDIR)));
#endif
    }
  }
}

}  // namespace
}  // namespace runfiles
