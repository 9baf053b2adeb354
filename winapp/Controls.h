#pragma once
// The windows' controls placed at the designed pixel positions, scaled by the system's DPI.
#include <windows.h>

namespace winapp {

class Layout {
 public:
  Layout();
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  // A font of the first face the system has, at a character height in designed pixels.
  HFONT Font(const wchar_t* face, int pixelHeight, bool bold = false) const;
  HWND Place(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int width, int height,
             int id, HFONT font) const;
  // The outer size of a window whose client area has the designed size.
  SIZE WindowSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle) const;

 private:
  int dpi_;
};

}  // namespace winapp
