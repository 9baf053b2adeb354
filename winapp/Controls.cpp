/*
 * Turns designed 96-DPI pixel values into screen pixels. A Layout reads the screen's vertical DPI
 * once. Font, Place and WindowSize then pass every position and size through Scale, so a window
 * keeps its designed proportions at any DPI setting.
 */
#include "winapp/Controls.h"

namespace winapp {

Layout::Layout() {
  HDC screen = GetDC(nullptr);
  // Without a screen DC the scale is 1. At 144 DPI, Scale(465) = MulDiv(465, 144, 96) = 697.5,
  // which MulDiv rounds to 698.
  dpi_ = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi_ <= 0) dpi_ = 96;
}

HFONT Layout::Font(const wchar_t* face, int pixelHeight, bool bold) const {
  // A negative height asks for the character height rather than the cell height.
  return CreateFontW(-Scale(pixelHeight), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

HWND Layout::Place(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int width,
                   int height, int id, HFONT font) const {
  HWND control = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, Scale(x), Scale(y), Scale(width),
                                 Scale(height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  // FALSE means no redraw, since the control has only just been created.
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

SIZE Layout::WindowSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle) const {
  RECT r{0, 0, Scale(clientWidth), Scale(clientHeight)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace winapp
