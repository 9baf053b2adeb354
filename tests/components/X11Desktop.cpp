#include "tests/components/X11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace x11_desktop {
namespace {

xcb_connection_t* Application() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) throw std::runtime_error("not running on X11 (QT_QPA_PLATFORM=xcb under Xvfb)");
  return x11->connection();
}

// A round trip: its reply comes after the server has handled every earlier request.
void RoundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

bool ViewableOn(xcb_connection_t* c, xcb_window_t window) {
  xcb_generic_error_t* gone = nullptr;  // a window destroyed by now
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &gone);
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  std::free(gone);
  return viewable;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) throw std::runtime_error(std::string("cannot intern ") + name);
  const xcb_atom_t atom = r->atom;
  std::free(r);
  return atom;
}

// The system tray protocol's request to dock an icon, and the embedding protocol's notice that
// the icon has been taken in (the icon shows itself only then).
constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kEmbeddedNotify = 0;
constexpr uint16_t kIconSide = 22;

}  // namespace

void Sync() { RoundTrip(Application()); }

bool Viewable(WId window) {
  xcb_connection_t* c = Application();
  return ViewableOn(c, static_cast<xcb_window_t>(window));
}

std::vector<QWindow*> ViewableWindows() {
  Sync();
  std::vector<QWindow*> shown;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->handle() && Viewable(w->winId())) shown.push_back(w);
  return shown;
}

QImage Pixels(WId window) {
  Sync();
  return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

struct NotificationArea::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t manager = 0;
  xcb_atom_t opcode = 0;
  xcb_atom_t xembed = 0;
  std::vector<WId> docked;

  // Takes the icon into the area, as a notification area of a desktop does.
  void Dock(xcb_window_t icon) {
    xcb_reparent_window(connection, icon, manager, static_cast<int16_t>(docked.size() * kIconSide), 0);
    xcb_client_message_event_t embedded{};
    embedded.response_type = XCB_CLIENT_MESSAGE;
    embedded.format = 32;
    embedded.window = icon;
    embedded.type = xembed;
    embedded.data.data32[0] = XCB_CURRENT_TIME;
    embedded.data.data32[1] = kEmbeddedNotify;
    embedded.data.data32[3] = manager;
    xcb_send_event(connection, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&embedded));
    docked.push_back(icon);
  }
};

NotificationArea::NotificationArea() : state_(new State) {
  int screenNumber = 0;
  state_->connection = xcb_connect(nullptr, &screenNumber);
  xcb_connection_t* c = state_->connection;
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    delete state_;
    throw std::runtime_error("no X display");
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  state_->manager = xcb_generate_id(c);
  // In the top right corner, clear of the windows placed at the screen's centre.
  const uint32_t background = screen->white_pixel;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, state_->manager, screen->root,
                    static_cast<int16_t>(screen->width_in_pixels - 8 * kIconSide), 0, 8 * kIconSide, kIconSide, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
  xcb_map_window(c, state_->manager);
  const xcb_atom_t selection = Atom(c, "_NET_SYSTEM_TRAY_S0");
  state_->opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  state_->xembed = Atom(c, "_XEMBED");
  xcb_set_selection_owner(c, state_->manager, selection, XCB_CURRENT_TIME);
  // The announcement a notification area makes when it starts.
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = screen->root;
  announce.type = Atom(c, "MANAGER");
  announce.data.data32[0] = XCB_CURRENT_TIME;
  announce.data.data32[1] = selection;
  announce.data.data32[2] = state_->manager;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
  RoundTrip(c);
}

NotificationArea::~NotificationArea() {
  xcb_disconnect(state_->connection);
  delete state_;
}

std::vector<WId> NotificationArea::ShownIcons() {
  Sync();
  xcb_connection_t* c = state_->connection;
  RoundTrip(c);
  const size_t before = state_->docked.size();
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (m->type == state_->opcode && m->data.data32[1] == kRequestDock) state_->Dock(m->data.data32[2]);
    }
    std::free(e);
  }
  // An icon maps itself once it has handled the notice.
  if (state_->docked.size() != before) {
    RoundTrip(c);
    Sync();
    QCoreApplication::processEvents();
    Sync();
  }
  std::vector<WId> shown;
  for (WId icon : state_->docked)
    if (ViewableOn(c, static_cast<xcb_window_t>(icon))) shown.push_back(icon);
  return shown;
}

}  // namespace x11_desktop
