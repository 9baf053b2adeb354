/*
 * The constructor starts a thread that runs Work; thread_ is declared last, so the mutex and slot
 * exist before it runs. Deliver overwrites the single slot next_, so requests made during a
 * delivery leave only the latest to run. The destructor sets stopping_ and joins.
 */
#include "alerts/AlertCourier.h"

namespace alerts {

AlertCourier::AlertCourier(std::function<void(const DeliveryReport&)> onReport)
    : onReport_(std::move(onReport)), thread_([this] { Work(); }) {}

AlertCourier::~AlertCourier() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void AlertCourier::Deliver(const Alerts& alerts) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    next_.emplace(alerts);
  }
  wake_.notify_one();
}

void AlertCourier::Work() {
  for (;;) {
    std::optional<Alerts> alerts;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || next_; });
      // stopping_ is checked before next_, so a request still waiting at shutdown is dropped.
      if (stopping_) return;
      alerts.swap(next_);
    }
    const DeliveryReport report = alerts->Deliver();
    if (onReport_) onReport_(report);
  }
}

}  // namespace alerts
