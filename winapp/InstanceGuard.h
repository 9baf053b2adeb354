#pragma once
// One copy of the program per executable path (compared without regard to case) and user
// session: a named mutex decides; a later copy lets the first come to the front, asks it to show
// its window and ends.
#include <windows.h>

#include <string>

namespace winapp {

inline constexpr UINT kShowYourself = WM_APP + 2;

class InstanceGuard {
 public:
  InstanceGuard();
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  bool First() const { return first_; }
  // The class of the first copy's tray window, unique to this executable's path.
  const std::wstring& WindowClass() const { return windowClass_; }
  // In a later copy: brings the first copy's window to the front (waiting a little for a
  // copy that is still starting).
  void SignalFirst() const;

 private:
  HANDLE mutex_ = nullptr;
  bool first_ = false;
  std::wstring windowClass_;
};

}  // namespace winapp
