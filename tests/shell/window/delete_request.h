// Asks an X window to close the way every window manager's close path ends:
// a WM_DELETE_WINDOW client message. Kept apart from the tests so that
// Xlib's macros (Status, None, Bool) stay out of them.
#pragma once

#include <string>

// `window_id` is the decimal window id xdotool prints. False when the id is
// not a number, the display cannot be opened or the message is not sent.
bool send_delete_request(const std::string& window_id);
