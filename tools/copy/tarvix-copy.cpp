// tarvix-copy: copies (or copies again) an existing run folder to its destinations, encrypted
// when a public key is given, and retries whatever the queue of its chosen folder holds.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "platform/CommandLine.h"
#include "platform/NativePath.h"
#include "platform/Version.h"
#include "tools/args/ConnectionArgs.h"
#include "tools/args/ToolStart.h"
#include "tools/copy/CopyArgs.h"
#include "tools/copy/CopyReport.h"

namespace {

struct Args {
  tools::CopyArgs copy;
  std::string iniFile;
  std::string runFolder;
  bool help = false;
  std::string helpText;
};

// Reads its own --ini, which is used only for [COPIAS], unlike the connection tools' --ini.
Args Parse(const std::vector<std::string>& argv) {
  Args a;
  CLI::App app{
      "tarvix-copy --copy-to DEST [--copy-to DEST...] [--public-key FILE] RUNFOLDER\n"
      "tarvix-copy --ini Admin.ini RUNFOLDER\n\n"
      "Copies a run folder of tarvix-dump --all (or of the program) to each destination: every file, then\n"
      "the manifest, each read back and compared; files already there whole are not sent again. Queued\n"
      "copies of the same folder that are not whole yet are tried too.",
      "tarvix-copy"};
  app.set_version_flag("--version",
                       std::string("tarvix-copy ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  tools::AddCopyOptions(app, a.copy);
  app.add_option("--ini", a.iniFile, "take the destinations and the key from [COPIAS] of this Admin.ini");
  // The positional argument is required, so a missing run folder exits with status 2.
  app.add_option("RUNFOLDER", a.runFolder, "the run folder to copy")->required();
  if (!tools::ParseCommandLine(app, argv, a.helpText)) {
    a.help = true;
    return a;
  }
  std::optional<run::AdminSettings> ini;
  if (!a.iniFile.empty()) {
    ini = run::ReadAdminSettings(a.iniFile);
    // Both a missing file and a bad value are fatal here.
    if (!ini->fileExists) throw std::invalid_argument("--ini: no such file: " + a.iniFile);
    if (!ini->problem.empty()) throw std::invalid_argument(ini->problem);
  }
  // localKeep is the ini's keep, or 0 without --ini, which the --copy-keep help gives as keeping
  // all copies.
  tools::FinishCopyOptions(app, a.copy, ini, ini ? ini->keep : 0);
  // Checked on the merged settings, so an ini that lists no destination fails here too.
  if (!a.copy.settings.Any()) throw std::invalid_argument("no destination: give --copy-to DEST (or --ini)");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (const std::optional<int> status = tools::StartTool("tarvix-copy", argc, argv, Parse, args)) return *status;
  std::filesystem::path run = platform::NativePath(args.runFolder);
  // A trailing separator leaves no filename: "/backups/run1/" is cut to "/backups/run1" so its
  // parent is "/backups".
  if (!run.has_filename()) run = run.parent_path();
  // A bare "run1" has no parent, so the current folder "." is the chosen folder.
  const std::string chosen = run.parent_path().empty() ? "." : platform::Utf8Path(run.parent_path());
  // The run folder goes on as typed; only the chosen folder was derived from it.
  return tools::CopyOnTerminal("tarvix-copy", args.copy.settings, chosen, args.runFolder);
}
