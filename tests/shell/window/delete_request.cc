#include "delete_request.h"

#include <X11/Xlib.h>

#include <cstdlib>

bool send_delete_request(const std::string& window_id) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(window_id.c_str(), &end, 10);
  if (id == 0 || end == window_id.c_str() || *end != '\0') return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = static_cast<Window>(id);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0;
}
