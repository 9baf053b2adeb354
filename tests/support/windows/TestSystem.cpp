/*
 * Windows versions of the test system helpers. UTF-8 paths and commands become wide strings for
 * the wide Windows calls, and temporary folders get random names. Command output is read in
 * binary, with its CRLF line ends turned into LF. A file is held by opening it without write
 * sharing. Stop requests are not available here, so StoppableProgram throws on construction and
 * its other members do nothing.
 */
#include "tests/support/TestSystem.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/TextEncoding.h"
#include "platform/windows/SystemErrorText.h"

namespace testing_support {
namespace {

std::wstring Wide(const std::string& utf8) {
  // Copies the UTF-16 units into wchar_t, which is 16 bits on Windows.
  const std::u16string w = platform::Utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

}  // namespace

std::string NewTempFolder(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  // Up to 100 random names are tried, since create_directory returns false when a name already
  // exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / (std::string(prefix) + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) {
      // u8string keeps the path as UTF-8 whatever the process's code page.
      const std::u8string utf8 = folder.u8string();
      return std::string(utf8.begin(), utf8.end());
    }
  }
  throw std::runtime_error("no temporary folder can be made below " + base.string());
}

void UseTimeZone(const char* tz) {
  _putenv_s("TZ", tz);
  _tzset();
}

CommandResult RunCommand(const std::string& commandLine) {
  // Binary mode keeps the bytes as written, so line ends are converted below and not by the C
  // runtime.
  FILE* p = _wpopen(Wide(commandLine).c_str(), L"rb");
  if (!p) throw std::runtime_error("cannot run " + commandLine);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = _pclose(p);
  // A console program's text output ends its lines with "\r\n".
  std::string text;
  for (size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) text += out[i];
  return {status, text};
}

std::string WithEnvironment(const std::string& name, const std::string& value, const std::string& command) {
  // Quoting the whole name=value in cmd's set keeps the value apart from the && that follows.
  return "set \"" + name + "=" + value + "\" && " + command;
}

std::string NullDevice() { return "NUL"; }

bool FilesHaveOtherUsersBits() { return false; }

struct HeldFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// Opened without write sharing, as a second writer holds a file on Windows.
HeldFile::HeldFile(const std::string& path) : state_(std::make_unique<State>()) {
  // Sharing only reading lets others read the file but makes any other open for writing fail while
  // the handle is open.
  state_->handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state_->handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path);
}

HeldFile::~HeldFile() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
}

struct StoppableProgram::State {};

std::string StoppableProgram::Unavailable() {
  return "a stop request (a console's Ctrl-C or Ctrl-Break) cannot be sent to a program started here: under "
         "the tests it has no console of its own";
}
// Construction always throws std::logic_error carrying the Unavailable text, so the remaining
// members never run on a constructed object.
StoppableProgram::StoppableProgram(const std::vector<std::string>&) { throw std::logic_error(Unavailable()); }
StoppableProgram::~StoppableProgram() = default;
bool StoppableProgram::ReadLine(std::string&) { return false; }
void StoppableProgram::RequestStop() {}
int StoppableProgram::Wait() { return -1; }

// Empty, as the header says, since there is no device here whose writes fail.
std::string FullDevice() { return {}; }
std::string MissingFolderText() { return platform::windows::SystemErrorText(ERROR_PATH_NOT_FOUND); }
std::string FolderAsFileText() { return platform::windows::SystemErrorText(ERROR_ACCESS_DENIED); }
// Empty, so tests that need the SQL client can tell that it cannot be started here.
std::string SqlClient() { return {}; }

}  // namespace testing_support
