/*
 * Runs a Capture on a thread of its own from the moment of construction and keeps its latest
 * report under a mutex, so that the window's thread can read it through Report() at any time. The
 * listener passed to Capture stores every report but calls `changed` only when the state, problem
 * or detail differ from the stored ones, so progress alone updates the copy without a call. Stop()
 * sets the flag that Run polls and joins the thread. CaptureHintPt turns a report into the tray's
 * one line of Portuguese.
 */
#include "binlog/CaptureThread.h"

#include <cstdio>
#include <exception>

#include "platform/LocalTime.h"

namespace binlog {

CaptureThread::CaptureThread(CaptureSettings settings, std::function<void()> changed)
    : changed_(std::move(changed)), thread_([this, settings = std::move(settings)] {
        try {
          Capture(settings, [this](const CaptureReport& r) {
            bool tell = false;
            {
              const std::lock_guard<std::mutex> hold(mutex_);
              tell = r.state != report_.state || r.problem != report_.problem || r.detail != report_.detail;
              report_ = r;
            }
            // changed_ runs outside the lock: std::mutex is not recursive, so a callback that
            // calls Report() would otherwise deadlock.
            if (tell && changed_) changed_();
          }).Run(stop_);
        } catch (const std::exception& e) {
          // The archive folder could not be made or read.
          {
            // The thread ends here with the report marked Stopped, so Report() keeps showing this
            // error until the program ends.
            const std::lock_guard<std::mutex> hold(mutex_);
            report_.state = CaptureState::Stopped;
            report_.problem = Problem::Archive;
            report_.detail = e.what();
          }
          if (changed_) changed_();
        }
      }) {}

void CaptureThread::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

CaptureReport CaptureThread::Report() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return report_;
}

std::string CaptureHintPt(const CaptureReport& r) {
  std::string line;
  // A gap is left out here so that it does not hide the progress line; it is appended at the end
  // instead.
  if (r.problem != Problem::None && r.problem != Problem::Gap) {
    line = "Log binário: " + ProblemTextPt(r.problem, r.detail);
  } else if (r.state == CaptureState::Following && r.lastEvent) {
    char when[32] = "";
    try {
      const std::tm t = platform::LocalTime(r.lastEvent);
      std::snprintf(when, sizeof when, "%02d/%02d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_hour, t.tm_min,
                    t.tm_sec);
    } catch (const std::exception&) {}
    line = std::string("Log binário acompanhando o servidor; última alteração copiada: ") + when;
  } else if (r.state == CaptureState::Stopped) {
    line = "Log binário: cópia parada";
  } else {
    line = "Log binário: conectando";
  }
  // Appended to every kind of line, so a gap found earlier stays visible while the capture goes
  // on.
  if (!r.gap.empty()) line += " (lacuna: " + r.gap + ")";
  return line;
}

}  // namespace binlog
