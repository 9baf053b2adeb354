#include "run/AdminSettings.h"

#include <filesystem>

#include "platform/IniFile.h"

namespace run {

AdminSettings ReadAdminSettings(const std::string& path) {
  AdminSettings s;
  std::error_code ec;
  s.fileExists = std::filesystem::is_regular_file(path, ec);
  const platform::TIniFile ini(path);
  const int port = ini.ReadInteger("LOCAL", "PORTA", 0);
  s.port = port > 0 && port <= 65535 ? static_cast<unsigned>(port) : 0;
  s.server = ini.ReadString("LOCAL", "SERVIDOR", "");
  s.database = ini.ReadString("LOCAL", "BANCO", "");
  s.direct = ini.ReadString("LOCAL", "DIRECT", "N") == "S";
  s.times = {ini.ReadString("PROGRAMACAO", "horaprog", ""), ini.ReadString("PROGRAMACAO", "horaprog01", ""),
             ini.ReadString("PROGRAMACAO", "horaprog02", ""), ini.ReadString("PROGRAMACAO", "horaprog03", "")};
  s.unattendedFolder = ini.ReadString("PROGRAMACAO", "PASTA", "");
  return s;
}

}  // namespace run
