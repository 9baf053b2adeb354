// tarvix-binlog: keeps the server's binary log in an archive folder as it is written, for a
// service or a second machine (the tray program runs the same capture).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "binlog/Capture.h"
#include "platform/CommandLine.h"
#include "platform/Version.h"
#include "tools/args/ConnectionArgs.h"
#include "tools/args/ToolStart.h"

namespace {

// Set by the stop-request callback that main registers and polled through the reference
// Capture::Run receives; it is atomic because the two sides may run on different threads.
std::atomic<bool> stopRequested{false};
void RequestStop() { stopRequested = true; }

// The empty string is reached only for a value outside the listed states.
const char* StateText(binlog::CaptureState state) {
  switch (state) {
    case binlog::CaptureState::Connecting:
      return "connecting";
    case binlog::CaptureState::Following:
      return "following";
    case binlog::CaptureState::Retrying:
      return "retrying";
    case binlog::CaptureState::Refused:
      return "refused";
    case binlog::CaptureState::Stopped:
      return "stopped";
  }
  return "";
}

// One line per change of state or problem; progress is not printed.
class Printer {
 public:
  void operator()(const binlog::CaptureReport& r) {
    // Only state, problem and detail are compared, so Following reports that differ only in file
    // or position print one line. For example, positions 100 and 200 with no problem give a single
    // "following from …:100".
    if (r.state == last_.state && r.problem == last_.problem && r.detail == last_.detail) return;
    last_ = r;
    std::string line = std::string("tarvix-binlog: ") + StateText(r.state);
    if (r.state == binlog::CaptureState::Following) line += " from " + r.file + ":" + std::to_string(r.position);
    if (r.problem != binlog::Problem::None) line += ": " + binlog::ProblemText(r.problem, r.detail);
    std::cerr << line << std::endl;
  }

 private:
  // Starts default-constructed, so a first report equal to those defaults prints nothing.
  binlog::CaptureReport last_;
};

struct Args {
  tools::ConnectionArgs connection;
  binlog::CaptureSettings capture;
  bool keepTrying = false;
  bool help = false;
  std::string helpText;
};

// The order is: parse, apply --ini, reject a bad ini value, take the runs folder from it, resolve
// the password, then copy the connection into the capture settings.
Args Parse(const std::vector<std::string>& argv) {
  Args a;
  CLI::App app{
      "Follows the server's binary log as a replica, over the program's own protocol, and keeps it in\n"
      "an archive folder: the server's files under its names (the one being written as NAME.parcial),\n"
      "synced at every transaction's end, and indice.json. It goes on after a dropped connection or a\n"
      "restart from the last whole transaction; a log the server purged before it was read is reported\n"
      "as a gap. MariaDB servers only.",
      "tarvix-binlog"};
  app.set_version_flag("--version",
                       std::string("tarvix-binlog ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  tools::AddConnectionOptions(app, a.connection);
  // Without --archive the parse fails and the tool exits with status 2.
  app.add_option("--archive", a.capture.archive, "the archive folder (created when missing)")->required();
  app.add_option("--runs", a.capture.runsFolder,
                 "the folder of the backup runs: archived logs before the oldest complete run's point are "
                 "deleted (default with --ini: PASTA; none: keep every log)");
  app.add_option("--server-id", a.capture.serverId,
                 "the replica id to register with (default: one the archive chose at random)")
      ->check(CLI::Range(1u, 4294967295u));
  app.add_option("--heartbeat", a.capture.heartbeatSeconds, "seconds between the server's signs of life when idle")
      ->check(CLI::Range(1, 3600));
  app.add_flag("--keep-trying", a.keepTrying,
               "when the server refuses (no binary log, wrong format, no privilege) try again every 5 minutes "
               "instead of ending");
  if (!tools::ParseCommandLine(app, argv, a.helpText)) {
    a.help = true;
    return a;
  }
  const std::optional<run::AdminSettings> ini = tools::FinishConnectionOptions(app, a.connection);
  // Unlike FinishConnectionOptions, this tool treats a bad Admin.ini value as a command-line
  // error.
  if (ini && !ini->problem.empty()) throw std::invalid_argument(ini->problem);
  // PASTA from the ini is used only when --runs was not given.
  if (ini && a.capture.runsFolder.empty()) a.capture.runsFolder = ini->unattendedFolder;
  try {
    tools::ResolvePassword(a.connection, std::getenv("MYSQL_PWD"));
  } catch (const std::runtime_error& e) {
    // Rethrown as invalid_argument so a password file problem is reported like any bad command
    // line, with status 2.
    throw std::invalid_argument(e.what());
  }
  a.capture.server = a.connection.server;
  // Capture always uses the direct protocol, whatever --direct or the ini said.
  a.capture.server.direct = true;
  a.capture.stopWhenRefused = !a.keepTrying;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  // A status means StartTool already finished (2 for a bad command line, 0 after help); nullopt
  // means args is filled.
  if (const std::optional<int> status = tools::StartTool("tarvix-binlog", argc, argv, Parse, args)) return *status;
  platform::CallOnStopRequest(RequestStop);
  try {
    Printer printer;
    binlog::Capture capture(args.capture, [&printer](const binlog::CaptureReport& r) { printer(r); });
    // Run returns its last report; only Refused ends with status 1, and a stop on request ends
    // with 0.
    const binlog::CaptureReport last = capture.Run(stopRequested);
    return last.state == binlog::CaptureState::Refused ? 1 : 0;
  } catch (const std::exception& e) {
    std::cerr << "tarvix-binlog: " << e.what() << "\n";
    return 1;
  }
}
