// Reads INI files of many keys and many sections and prints the seconds each took:
//   ini_bench [COUNT]   (default 100000)
// Reading must grow linearly with the file; compare COUNT and 2*COUNT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/IniFile.h"

namespace {

double SecondsToRead(const std::string& path, const std::string& text) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
  }
  const auto start = std::chrono::steady_clock::now();
  const platform::TIniFile ini(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ini.ReadString("S0", "K0", "").empty() && ini.ReadString("S", "K0", "").empty())
    std::fprintf(stderr, "not read\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ini_bench_" + std::to_string(::getpid()) + ".ini")).string();
  std::string keys = "[S]\n", sections;
  for (long i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    keys.append("K").append(n).append("=value ").append(n).append("\n");
    sections.append("[S").append(n).append("]\nK0=").append(n).append("\n");
  }
  std::printf("keys=%ld keys_s=%.3f sections_s=%.3f\n", count, SecondsToRead(path, keys),
              SecondsToRead(path, sections));
  std::filesystem::remove(path);
  return 0;
}
