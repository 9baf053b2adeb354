#pragma once
// The addresses and keys of the S3 and SFTP test servers that tests/copies/remote-servers.sh
// started for this ctest run (its FOLDER/servers.env, named by TARVIX_TEST_REMOTE).
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace testing_support {

inline std::map<std::string, std::string> RemoteServers() {
  const char* folder = std::getenv("TARVIX_TEST_REMOTE");
  if (!folder) throw std::runtime_error("TARVIX_TEST_REMOTE is not set: run the tests through ctest");
  std::map<std::string, std::string> values;
  std::ifstream in(std::string(folder) + "/servers.env");
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  if (values.empty())
    throw std::runtime_error(std::string(folder) + "/servers.env: missing; the servers did not start");
  return values;
}

}  // namespace testing_support
