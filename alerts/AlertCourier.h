#pragma once
// Delivery off the caller's thread, for the windows: Deliver returns at once and a thread of the
// courier's own sends the queue, so no window ever waits on a mail server. Requests made while
// one delivery runs fold into one more delivery after it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "alerts/Alerts.h"

namespace alerts {

class AlertCourier {
 public:
  // onReport is called on the courier's thread after each delivery (a window passes it on to its
  // own thread).
  explicit AlertCourier(std::function<void(const DeliveryReport&)> onReport = {});
  // Lets a delivery under way end (bounded by its servers' time-outs), then stops.
  ~AlertCourier();
  AlertCourier(const AlertCourier&) = delete;
  AlertCourier& operator=(const AlertCourier&) = delete;

  // Delivers with these settings (read from Admin.ini at the moment of the request).
  void Deliver(const Alerts& alerts);

 private:
  void Work();

  std::function<void(const DeliveryReport&)> onReport_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Alerts> next_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace alerts
