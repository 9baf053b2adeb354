#pragma once
// The capture on a thread of its own, for the tray program: started with the program, stopped
// with it, and asked for its latest report whenever the icon's hint is drawn.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "binlog/Capture.h"

namespace binlog {

class CaptureThread {
 public:
  // Starts at once (settings.stopWhenRefused is usually false here, so that a server set right
  // later is followed). `changed`, when given, is called on the capture's thread at every change
  // of state or problem, not at progress: post it to the window's thread, then ask Report().
  explicit CaptureThread(CaptureSettings settings, std::function<void()> changed = {});
  ~CaptureThread() { Stop(); }
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // Asks the capture to stop and waits for it: at most a heartbeat (5 s by default), or a
  // connection attempt under way. Everything it archived is on the disk when this returns.
  void Stop();
  CaptureReport Report();

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  CaptureReport report_;
  std::function<void()> changed_;
  std::thread thread_;
};

// The report in a line for the operator (Portuguese, UTF-8): where the archive stands and since
// when, or the problem and what to do; a gap found is said until the next start.
std::string CaptureHintPt(const CaptureReport& report);

}  // namespace binlog
