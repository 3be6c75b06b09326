// Paths of files and folders dropped onto the window.
//
// A drop arrives as a "text/uri-list": one URI a line, lines starting with
// '#' are comments, lines end with CRLF (a bare LF is accepted). Only local
// file URIs count (no host, or "localhost"); each becomes the native path
// with its percent-escapes decoded. Anything else (remote hosts, other
// schemes, a decoded NUL) is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::shell {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The payload of the page's "drag-drop" event: {"type":…} and, for a drop,
// "paths" in drop order. A path that is not valid UTF-8 cannot travel as
// JSON text and is left out of the event (the backend still gets it).
std::string drag_drop_event(std::string_view type, const std::vector<std::string>& paths = {});

// The shell's hand-off of dropped paths to the backend, in drop order.
// Called on the interface thread; it must not block.
using DropSink = std::function<void(std::vector<std::string> paths)>;

}  // namespace corvale::shell
