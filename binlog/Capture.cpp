#include "binlog/Capture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "access/MyQuery.h"
#include "access/MySQLError.h"
#include "access/direct/Messages.h"
#include "access/direct/ReplicaStream.h"
#include "binlog/Archive.h"
#include "binlog/ArchiveRetention.h"
#include "platform/NativePath.h"
#include "run/FolderLock.h"
#include "run/RunLog.h"
#include "runfiles/RunFolder.h"

namespace binlog {
namespace {

constexpr unsigned kAccessDenied = 1227;       // ER_SPECIFIC_ACCESS_DENIED_ERROR
constexpr unsigned kCannotReadBinlog = 1236;   // ER_MASTER_FATAL_ERROR_READING_BINLOG
constexpr unsigned kReplicationDenied = 1045;  // a dump refused to the account

// MariaDB's replica capability that takes every event as the server wrote it (GTID events
// included), so that the stream is the file's bytes.
constexpr int kMariaCapabilityGtid = 4;

class Refusal : public std::runtime_error {
 public:
  Refusal(Problem problem, std::string detail)
      : std::runtime_error(ProblemText(problem, detail)), problem(problem), detail(std::move(detail)) {}
  Problem problem;
  std::string detail;
};

struct ServerFacts {
  size_t checksumSize = 0;
  std::vector<std::string> logs;  // SHOW BINARY LOGS, oldest first
};

std::string Value(db::TMyConnection& c, const std::string& sql) {
  db::TMyQuery q(&c);
  q.SetSQL(sql);
  q.Open();
  return q.Eof() ? std::string() : q.Fields(0).AsString();
}

bool IsPrivilegeError(const db::MySQLError& e) { return e.Code() == kAccessDenied || e.Code() == kReplicationDenied; }

// The server no longer has the log the archive ends in (purged), or not as far as the archive
// has it. Its other refusals to read a log (another replica took our id, a damaged event) are
// no reason to give up on the archive's place.
bool IsLogGone(const db::MySQLError& e) {
  const std::string text = e.what();
  return e.Code() == kCannotReadBinlog && (text.find("Could not find first log file") != std::string::npos ||
                                           text.find("position > file size") != std::string::npos);
}

ServerFacts CheckServer(db::TMyConnection& c) {
  const std::string version = c.ServerVersion();
  if (version.find("MariaDB") == std::string::npos) throw Refusal(Problem::NotMariaDB, version);
  if (Value(c, "SELECT @@log_bin") != "1") throw Refusal(Problem::LogBinOff, "");
  const std::string format = Value(c, "SELECT @@global.binlog_format");
  if (format != "ROW") throw Refusal(Problem::NotRowFormat, format);
  const std::string image = Value(c, "SELECT @@global.binlog_row_image");
  if (image != "FULL") throw Refusal(Problem::RowImageNotFull, image);
  ServerFacts facts;
  facts.checksumSize = Value(c, "SELECT @@global.binlog_checksum") == "NONE" ? 0 : 4;
  try {
    db::TMyQuery logs(&c);
    logs.SetSQL("SHOW BINARY LOGS");
    logs.Open();
    for (; !logs.Eof(); logs.Next()) facts.logs.push_back(logs.Fields(0).AsString());
  } catch (const db::MySQLError& e) {
    if (IsPrivilegeError(e)) throw Refusal(Problem::NoPrivilege, e.what());
    throw;
  }
  if (facts.logs.empty()) throw Refusal(Problem::LogBinOff, "");
  return facts;
}

bool ServerIdRegistered(db::TMyConnection& c, uint32_t id) {
  try {
    db::TMyQuery hosts(&c);
    hosts.SetSQL("SHOW SLAVE HOSTS");
    hosts.Open();
    for (; !hosts.Eof(); hosts.Next())
      if (hosts.Fields(0).AsString() == std::to_string(id)) return true;
    return false;
  } catch (const db::MySQLError& e) {
    if (IsPrivilegeError(e)) throw Refusal(Problem::NoPrivilege, e.what());
    throw;
  }
}

// Another replica registered with our id would be thrown off by our dump, and throw us off in
// turn. A capture of ours that just ended stays registered until the server next tries to send
// it a heartbeat, so the id is asked for again for a little longer than that.
void CheckServerIdFree(db::TMyConnection& c, uint32_t id, int heartbeatSeconds, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * std::max(heartbeatSeconds, 5) + 1);
  while (ServerIdRegistered(c, id)) {
    if (stop || std::chrono::steady_clock::now() > until) throw Refusal(Problem::ServerIdInUse, std::to_string(id));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// The number at the end of a log's name ("mysql-bin.000012" -> 12), or 0.
uint64_t LogNumber(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  try {
    return std::stoull(name.substr(dot + 1));
  } catch (const std::exception&) {
    return 0;
  }
}

// Where to begin when the archive cannot go on from its end: the first log the server holds
// after the archive's last one, or its oldest.
Position FreshStart(const Archive& archive, const ServerFacts& facts) {
  const uint64_t last = archive.Files().empty() ? 0 : LogNumber(archive.Files().back().name);
  for (const std::string& log : facts.logs)
    if (LogNumber(log) > last) return {log, kFirstEventPosition};
  return {facts.logs.front(), kFirstEventPosition};
}

db::ConnectParams StreamParams(const db::ServerSettings& s, int silenceSeconds) {
  db::ConnectParams p;
  p.host = s.HostOrLocal();
  p.port = s.PortOrStandard();
  p.user = s.user;
  p.password = s.password;
  p.charset = "utf8mb4";
  p.connectTimeoutSec = s.connectTimeout;
  p.readTimeoutSec = silenceSeconds;
  p.tls = s.tls;
  p.serverKey = s.serverKey;
  return p;
}

// Tells the listener of changes, and of progress at most once a second; writes each problem to
// the archive's log once, until it is gone.
class Reporter {
 public:
  Reporter(const Capture::Listener& listener, run::RunLog& log) : listener_(listener), log_(log) {}

  CaptureReport& Now() { return report_; }
  void State(CaptureState state, Problem problem = Problem::None, const std::string& detail = "") {
    const bool changed = state != report_.state || problem != report_.problem || detail != report_.detail;
    report_.state = state;
    report_.problem = problem;
    report_.detail = detail;
    if (problem != Problem::None && (problem != logged_ || detail != loggedDetail_)) {
      log_.Line("captura: " + ProblemTextPt(problem, detail));
      logged_ = problem;
      loggedDetail_ = detail;
    }
    if (state == CaptureState::Following && logged_ != Problem::None) {
      log_.Line("captura: seguindo o servidor outra vez, a partir de " + report_.file + ":" +
                std::to_string(report_.position));
      logged_ = Problem::None;
      loggedDetail_.clear();
    }
    if (changed) Tell();
  }
  void Progress(Archive& archive) {
    if (const std::optional<Position> at = archive.DurablePoint()) {
      report_.file = at->file;
      report_.position = at->position;
    }
    report_.lastEvent = archive.LastEventTime();
    const auto now = std::chrono::steady_clock::now();
    if (now - told_ >= std::chrono::seconds(1)) Tell();
  }
  void Gap(const std::string& what) {
    report_.gap = what;
    State(CaptureState::Retrying, Problem::Gap, what);
  }

 private:
  void Tell() {
    told_ = std::chrono::steady_clock::now();
    if (listener_) listener_(report_);
  }

  const Capture::Listener& listener_;
  run::RunLog& log_;
  CaptureReport report_;
  Problem logged_ = Problem::None;
  std::string loggedDetail_;
  std::chrono::steady_clock::time_point told_{};
};

// Sleeps in short steps so that a stop is seen.
void Wait(int seconds, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

Capture::Capture(CaptureSettings settings, Listener listener)
    : settings_(std::move(settings)), listener_(std::move(listener)) {}

CaptureReport Capture::Run(const std::atomic<bool>& stop) {
  runfiles::CreateFolderWithParents(settings_.archive);
  // The logs hold every row the shop changed: for the owner alone, like the runs.
  std::error_code ignored;
  std::filesystem::permissions(platform::NativePath(settings_.archive), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  run::RunLog log(settings_.archive, runfiles::SystemClock());
  Reporter reporter(listener_, log);
  std::optional<run::FolderLock> lock;
  try {
    lock.emplace(settings_.archive, 0);
  } catch (const std::exception& e) {
    reporter.State(CaptureState::Refused, Problem::Archive, e.what());
    return reporter.Now();
  }
  Archive archive(settings_.archive);
  const uint32_t serverId = settings_.serverId ? settings_.serverId : archive.ServerId();
  const std::string server = ServerIdentityOf(settings_.server);
  bool first = true;
  int retry = 1;
  while (!stop) {
    reporter.State(CaptureState::Connecting, reporter.Now().problem, reporter.Now().detail);
    std::optional<Refusal> refusal;
    try {
      db::TMyConnection checks;
      db::ApplyServerSettings(settings_.server, checks, "");
      checks.Options.Direct = true;
      checks.Open();
      const ServerFacts facts = CheckServer(checks);
      if (first) CheckServerIdFree(checks, serverId, settings_.heartbeatSeconds, stop);
      first = false;
      checks.Close();
      ApplyArchiveRetention(archive, settings_.runsFolder, server, log);

      archive.Rewind();
      const Position from = archive.ResumePoint().value_or(FreshStart(archive, facts));
      db::direct::ReplicaStream stream(StreamParams(settings_.server, settings_.heartbeatSeconds * 3 + 5));
      stream.Execute("SET @master_binlog_checksum = @@global.binlog_checksum");
      stream.Execute("SET @mariadb_slave_capability = " + std::to_string(kMariaCapabilityGtid));
      stream.Execute("SET @master_heartbeat_period = " + std::to_string(settings_.heartbeatSeconds) + "000000000");
      stream.Register(serverId);
      db::direct::DumpRequest request;
      request.file = from.file;
      request.position = static_cast<uint32_t>(from.position);
      request.serverId = serverId;
      stream.StartDump(request);
      reporter.Now().file = from.file;
      reporter.Now().position = from.position;
      reporter.State(CaptureState::Following);
      retry = 1;
      size_t files = archive.Files().size();
      while (!stop) {
        const std::optional<std::string_view> event = stream.NextEvent();
        if (!event) throw db::MySQLError(db::CR_SERVER_LOST, "the server ended the stream");
        archive.Take(*event, facts.checksumSize);
        if (stream.EventWaiting()) continue;
        archive.Sync();
        reporter.Progress(archive);
        if (archive.Files().size() != files) {
          ApplyArchiveRetention(archive, settings_.runsFolder, server, log);
          files = archive.Files().size();
        }
      }
    } catch (const Refusal& r) {
      refusal = r;
    } catch (const db::MySQLError& e) {
      if (IsPrivilegeError(e)) {
        refusal = Refusal(Problem::NoPrivilege, e.what());
      } else if (const std::optional<Position> at = archive.ResumePoint(); at && IsLogGone(e)) {
        const std::string what = at->file + ":" + std::to_string(at->position) + ": " + e.what();
        archive.MarkGap(what);
        reporter.Gap(what);
      } else {
        reporter.State(CaptureState::Retrying, Problem::Connection, e.what());
      }
    } catch (const std::exception& e) {
      // The archive could not be written (a full disk) or the stream did not follow on.
      reporter.State(CaptureState::Retrying, Problem::Archive, e.what());
    }
    if (refusal) {
      reporter.State(CaptureState::Refused, refusal->problem, refusal->detail);
      if (settings_.stopWhenRefused) break;
      Wait(settings_.refusedRetrySeconds, stop);
      continue;
    }
    try {
      archive.Flush();
    } catch (...) {}
    // A restart takes a few seconds: try again soon, then less and less often.
    Wait(retry, stop);
    retry = std::min(retry * 2, settings_.retrySeconds);
  }
  try {
    archive.Flush();
    reporter.Progress(archive);
  } catch (const std::exception& e) {
    reporter.State(CaptureState::Stopped, Problem::Archive, e.what());
    return reporter.Now();
  }
  if (reporter.Now().state != CaptureState::Refused) reporter.State(CaptureState::Stopped);
  return reporter.Now();
}

}  // namespace binlog
