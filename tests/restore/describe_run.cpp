// Writes the stand-in manifest into a run folder of tarvix-dump --all (for the bench, until the
// run engine writes the real one).
//   describe_run --host H --port P --password W --database D FOLDER
#include <cstdio>
#include <exception>
#include <string>

#include "tests/restore/RunManifest.h"

int main(int argc, char** argv) {
  restore::ConnectionSettings s;
  std::string database, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--host" && value) s.host = argv[++i];
    else if (a == "--port" && value) s.port = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--user" && value) s.user = argv[++i];
    else if (a == "--password" && value) s.password = argv[++i];
    else if (a == "--database" && value) database = argv[++i];
    else folder = a;
  }
  try {
    testing_support::WriteStandInManifest(folder, s, database);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "describe_run: %s\n", e.what());
    return 1;
  }
  return 0;
}
