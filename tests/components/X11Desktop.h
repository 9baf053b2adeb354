#pragma once
// What the X server shows, for tests that run the program's windows under Xvfb: the offscreen
// platform maps nothing, so only a real X server tells whether a window or an icon is shown.
#include <QImage>
#include <QWindow>
#include <cstdint>
#include <vector>

namespace x11_desktop {

// Returns once the X server has handled every request the application has sent so far.
void Sync();

// Whether the X server shows the window now (it and its ancestors are mapped).
bool Viewable(WId window);

// The top-level windows of the application that the X server shows now.
std::vector<QWindow*> ViewableWindows();

// The window's pixels as the X server holds them.
QImage Pixels(WId window);

// A notification area of its own: owns the tray selection of the first screen on a connection of
// its own, so that the application's tray icons dock into it, and tells which of the icons that
// asked to dock the X server shows. Without it, Qt finds no notification area on Xvfb.
class NotificationArea {
 public:
  NotificationArea();
  ~NotificationArea();
  NotificationArea(const NotificationArea&) = delete;
  NotificationArea& operator=(const NotificationArea&) = delete;

  std::vector<WId> ShownIcons();

 private:
  struct State;
  State* state_;
};

}  // namespace x11_desktop
