// Events from the backend to the page.
//
// An event is a name and a JSON payload text. Sending is fire-and-forget:
// the sender never waits for the page and never learns whether the event
// arrived; events sent while no page is shown are lost. The shell passes
// the payload to the page's listeners as a string argument of a fixed
// function (never as script text), so no payload can change what runs.
#pragma once

#include <string>
#include <string_view>

namespace corvale::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Any thread. `payload_json` must be one JSON value.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
};

// Event names are 1 to 64 characters of [a-z0-9-] ("library-progress").
bool is_valid_event_name(std::string_view name);

// The page-side function the shell calls for every event, with the two
// string arguments `name` and `payload`.
inline constexpr std::string_view kEventDeliveryBody =
    "const f = window.__corvaleShellEvent; if (typeof f === 'function') f(name, payload);";

}  // namespace corvale::shell
