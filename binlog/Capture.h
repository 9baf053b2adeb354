#pragma once
// The continuous capture: connects to the server as a replica over our own protocol and keeps
// its binary log in an archive folder as it is written. It goes on after a dropped connection or
// a server restart from the last whole transaction; a stretch of log the server no longer holds
// is said, never skipped in silence. For the tray program and tarvix-binlog alike.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "access/ServerSettings.h"

namespace binlog {

// Why the capture is not following the server.
enum class Problem {
  None,
  NotMariaDB,       // detail: the server's version
  LogBinOff,        // the server writes no binary log
  NotRowFormat,     // detail: binlog_format
  RowImageNotFull,  // detail: binlog_row_image
  NoPrivilege,      // detail: the server's message
  Gap,              // detail: from where to where the archive has no log
  ServerIdInUse,    // detail: the id
  Connection,       // detail: the message; tried again
  Archive,          // detail: the file and the system's reason (a full disk); tried again
};

enum class CaptureState {
  Connecting,
  Following,  // the stream is open
  Retrying,   // after a failure, waiting to connect again
  Refused,    // the server's settings or the account do not allow a capture
  Stopped,
};

struct CaptureReport {
  CaptureState state = CaptureState::Connecting;
  Problem problem = Problem::None;
  std::string detail;
  std::string file;  // where the archive stands
  uint64_t position = 0;
  std::time_t lastEvent = 0;  // the time of the last event archived
  std::string gap;            // the last gap found, kept while the capture goes on past it
};

// The report's problem for the command line (English) and for the operator (Portuguese, what to
// set on the server); UTF-8.
std::string ProblemText(Problem problem, const std::string& detail);
std::string ProblemTextPt(Problem problem, const std::string& detail);

struct CaptureSettings {
  db::ServerSettings server;    // always over our own protocol
  std::string archive;          // the folder (created when missing)
  uint32_t serverId = 0;        // 0: the archive's own, chosen at random when it is made
  int heartbeatSeconds = 5;     // the server speaks at least this often while idle
  int retrySeconds = 10;        // at most, between attempts after a failure (1 s, 2 s, 4 s...)
  bool stopWhenRefused = true;  // false: try again every refusedRetrySeconds (the tray)
  int refusedRetrySeconds = 300;
  std::string runsFolder;  // runs whose manifests say which archived logs are still needed;
                           // empty: keep every log
};

class Capture {
 public:
  // Told of every change of state and of progress (at most about once a second), on the
  // capture's thread. A problem's words go to the archive's log once per problem.
  using Listener = std::function<void(const CaptureReport&)>;

  Capture(CaptureSettings settings, Listener listener);

  // Runs until stop becomes true (checked at least once per heartbeat) or, with
  // stopWhenRefused, the server refuses. Returns the last report.
  CaptureReport Run(const std::atomic<bool>& stop);

 private:
  CaptureSettings settings_;
  Listener listener_;
};

}  // namespace binlog
