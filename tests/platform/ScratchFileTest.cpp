// The scratch file: bytes written at offsets read back, and nothing left in its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/FileCalls.h"
#include "tests/platform/TempFolder.h"

namespace {

using platform::files::ScratchFile;

// Each test gets a folder of its own from MakeTempFolder; TearDown removes it with whatever is
// left, passing an error_code so a failed removal does not throw.
class Scratch : public testing::Test {
 protected:
  void SetUp() override { folder_ = platform::test::MakeTempFolder(); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // is_empty is true for a folder with no entries, which is how the tests see that the scratch
  // file leaves nothing named there.
  bool FolderEmpty() const { return std::filesystem::is_empty(folder_); }

  std::filesystem::path folder_;
};

TEST_F(Scratch, reads_back_what_was_written_and_leaves_no_file) {
  {
    // The inner braces bound the file's lifetime, so the last check runs after its destructor has
    // closed it.
    ScratchFile file(folder_.string());
#ifndef _WIN32
    EXPECT_TRUE(FolderEmpty()) << "it never has a name";
#else
    // Windows names it until it is closed: hidden from the operator meanwhile.
    std::vector<std::filesystem::path> named;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) named.push_back(entry.path());
    ASSERT_EQ(named.size(), 1u);
    const DWORD attributes = GetFileAttributesW(named[0].wstring().c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << named[0].string();
#endif
    // 3 << 20 is 3145728 bytes; adding i >> 10 shifts the i * 13 pattern every 1024 bytes, so a
    // block read back from the wrong offset would not match.
    std::string bytes(3 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 10));
    file.WriteAt(0, bytes.data(), bytes.size());
    // The expected copy gets the same three bytes at 5, so a write that appended or shifted data
    // instead of overwriting would fail the comparison.
    file.WriteAt(5, "abc", 3);  // over what is there
    bytes.replace(5, 3, "abc");

    // The buffer is 10 bytes longer than the file, so ReadAt must stop short and return exactly
    // the file's size; the '?' fill marks bytes it did not read.
    std::string back(bytes.size() + 10, '?');
    EXPECT_EQ(file.ReadAt(0, back.data(), back.size()), bytes.size()) << "short only at the end";
    back.resize(bytes.size());
    EXPECT_TRUE(back == bytes);
    char tail[4];
    // From 2 bytes before the end with room for 4, only the last 2 come back; from past the end
    // the count is 0 rather than an error.
    EXPECT_EQ(file.ReadAt(bytes.size() - 2, tail, sizeof tail), 2u);
    EXPECT_EQ(std::string(tail, 2), bytes.substr(bytes.size() - 2));
    EXPECT_EQ(file.ReadAt(bytes.size() + 100, tail, sizeof tail), 0u);
  }
  EXPECT_TRUE(FolderEmpty()) << "gone with its close";
}

TEST_F(Scratch, a_folder_that_is_not_there_is_named_in_the_failure) {
  const std::string missing = (folder_ / "missing").string();
  try {
    ScratchFile file(missing);
    FAIL() << "made in a folder that does not exist";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.Path(), missing);
    EXPECT_EQ(e.Action(), platform::FileAction::CreateFile);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST_F(Scratch, the_systems_temporary_folder_serves_when_none_is_given) {
  // With an empty folder string, the write at offset 1 << 20 (1048576) extends an empty file, and
  // a 2-byte read there returns only the 1 byte written.
  ScratchFile file("");
  file.WriteAt(1 << 20, "z", 1);
  char c[2] = {};
  EXPECT_EQ(file.ReadAt(1 << 20, c, 2), 1u);
  EXPECT_EQ(c[0], 'z');
}

}  // namespace
