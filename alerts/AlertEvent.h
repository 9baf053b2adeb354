#pragma once
// What the owner is told about, and in which words (Brazilian Portuguese).
#include <ctime>
#include <string>

#include "alerts/MailMessage.h"

namespace alerts {

enum class AlertKind {
  RunFailed,       // a run ended incomplete
  RunNotStarted,   // a run could not start (server, folder, lock)
  RunNotVerified,  // a whole run whose verification failed or could not run
  CopyFailed,      // an off-site copy of a run stayed failed after its retries
  Silence,         // no complete run for more than a day while times are configured
  DailySummary,
};

struct AlertEvent {
  AlertKind kind = AlertKind::RunFailed;
  // The event's identity: raising an event whose key was already mailed mails nothing more, so
  // a watcher may raise the same state at every tick.
  std::string key;
  std::time_t when = 0;
  std::string runFolder;  // the run it is about; empty when none
  std::string reason;     // what went wrong, in Portuguese; several lines allowed
};

// The events of a run's end. Each run is an event of its own (its folder is unique).
AlertEvent RunFailed(const std::string& runFolder, const std::string& reason, std::time_t when);
AlertEvent RunNotVerified(const std::string& runFolder, const std::string& reason, std::time_t when);
// attempt tells apart two attempts that failed (the time of the slot, say).
AlertEvent RunNotStarted(const std::string& attempt, const std::string& reason, std::time_t when);
// For the engine that copies runs off the machine: a copy of runFolder to destination that is
// given up on. Raised once per run and destination, however often it is raised.
AlertEvent CopyStayedFailed(const std::string& runFolder, const std::string& destination, const std::string& reason,
                            std::time_t when);

// Subject and body of the mail for an event, naming the shop.
MailMessage DescribeEvent(const AlertEvent& event, const std::string& shopName);

// "13/12/2026 09:20", local time.
std::string LocalTimeText(std::time_t when);

}  // namespace alerts
