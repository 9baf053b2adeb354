#pragma once
// The alerts engine: events become mails in the queue on disk at once (no network, so a run or
// a window never waits for a server), and Deliver hands the queue to the SMTP server and makes
// a pending check-in request. Each outcome is a line of the run log it concerns.
//
// How the program uses it:
//   - at a run's end (FinishRun does it): Raise a failed, unverified or unstarted run, or
//     RunProven for a whole one (its check-in);
//   - at every tick of the schedule: Watch (a day without a complete run, the daily summary);
//   - after either: Deliver, on a thread of its own (AlertCourier), since it may wait on a server.
#include <array>
#include <string>
#include <vector>

#include "alerts/AlertEvent.h"
#include "alerts/AlertSettings.h"
#include "runfiles/RunFolder.h"

namespace alerts {

struct DeliveryReport {
  size_t sent = 0;
  size_t waiting = 0;  // still queued: the server did not take them (yet)
  size_t refused = 0;  // refused for good and set aside
  bool checkedIn = false;
  std::vector<std::string> problems;         // new problems, in Portuguese (for the window)
  std::vector<std::string> problemsEnglish;  // the same for the command line
};

class Alerts {
 public:
  explicit Alerts(AlertSettings settings, runfiles::Clock clock = runfiles::SystemClock());

  // Queues the event's mail unless its key was raised before; logFolder's run log says so. A
  // queue that cannot be written, or settings that cannot work, are said there and in the
  // result (false); nothing is thrown.
  bool Raise(const AlertEvent& event, const std::string& logFolder) const noexcept;

  // A whole (and, when asked, verified) run: the check-in address is to be requested. Settings
  // that cannot work are said in logFolder's run log here too.
  void RunProven(const std::string& runFolder, const std::string& logFolder) const noexcept;

  // The events of the schedule's state, raised once each: no complete run in folder for more
  // than a day while a time is set; the daily summary once its time of day has come.
  void Watch(const std::array<std::string, 4>& times, const std::string& folder) const noexcept;

  // Sends what waits; blocks for up to a minute per server. A queue another process is
  // delivering is left to it.
  DeliveryReport Deliver() const noexcept;

  const AlertSettings& Settings() const { return settings_; }

 private:
  std::string StateFolder() const;
  void DeliverMail(class Outbox& outbox, DeliveryReport& report) const;
  void DeliverCheckIn(class Outbox& outbox, DeliveryReport& report) const;

  AlertSettings settings_;
  runfiles::Clock clock_;
  std::string problem_;  // SettingsProblem: such settings send nothing, and say why
};

// The folder for the queue and state when the settings name none (platform::UserStateFolder +
// "alertas").
std::string DefaultStateFolder();

}  // namespace alerts
