// Opening web addresses with the desktop's default handler.
//
// The command `open_external` maps a target name to an address, checks the
// address, and hands it to the handler through `open_external_target`. The
// handler (xdg-open by default) is started by argument vector, never through
// a shell, and is waited for on a thread of its own with a time limit, so the
// caller's thread (the interface thread) never blocks on it.
#pragma once  // Map: docs/architecture.md#app

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_failure.h"
#include "base/result.h"

namespace corvale::app {

// The support link's address and its switch. Each is read from the process
// environment variable of the same name when that is set, else from the
// build setting of the same name (CMake cache variables VITE_SUPPORT_URL and
// VITE_SUPPORT_ENABLED); a value that is not valid UTF-8 counts as not set.
struct SupportLinkSettings {
  std::optional<std::string> url;      // VITE_SUPPORT_URL
  std::optional<std::string> enabled;  // VITE_SUPPORT_ENABLED
};
SupportLinkSettings support_link_settings();

// The codes of the failures (app/app_failure.h).
inline constexpr std::string_view kExternalTarget = "EXTERNAL_TARGET";
inline constexpr std::string_view kExternalTargetDisabled = "EXTERNAL_TARGET.disabled";
inline constexpr std::string_view kExternalUrlEnv = "EXTERNAL_URL.env";
inline constexpr std::string_view kExternalUrlEmpty = "EXTERNAL_URL.empty";
inline constexpr std::string_view kExternalUrlInvalid = "EXTERNAL_URL.invalid";
inline constexpr std::string_view kExternalUrlScheme = "EXTERNAL_URL.scheme";
inline constexpr std::string_view kExternalUrlHost = "EXTERNAL_URL.host";
inline constexpr std::string_view kExternalOpen = "EXTERNAL_OPEN";
inline constexpr std::string_view kExternalOpenStart = "EXTERNAL_OPEN.start";

// Checks the target name and the support address in the command's order and
// returns the address to open (trimmed, not normalised), or the failure:
// EXTERNAL_TARGET, EXTERNAL_URL.env {"key":"VITE_SUPPORT_URL"},
// EXTERNAL_URL.empty, EXTERNAL_URL.invalid, EXTERNAL_URL.scheme,
// EXTERNAL_URL.host, EXTERNAL_TARGET.disabled.
Result<std::string, AppFailure> support_address(std::string_view target,
                                                const SupportLinkSettings& settings);

// The handler program and how long to wait for it.
struct ExternalOpener {
  // A path, or a name looked up in PATH.
  std::string program = "xdg-open";
  // A handler still running after this long is taken to have opened the
  // target (xdg-open without a desktop environment runs the browser itself
  // and waits for it); it is left running and reaped whenever it ends.
  std::chrono::milliseconds time_limit{15000};
};

// Receives the outcome: success, or the failure.
using OpenDone = std::function<void(Result<void, AppFailure>)>;

// Starts the handler with `target` as its only argument and returns at once;
// `done` runs on the waiting thread with success (status 0, or still running
// at the time limit), EXTERNAL_OPEN.start (a target that the handler would
// read as an option; or the handler cannot be started or waited for, with
// the system's words: {"cause":"..."}), or
// EXTERNAL_OPEN {"status":"exit code: N"}. When the handler cannot be
// started, `done` runs on the calling thread before this returns.
void open_external_target(const ExternalOpener& opener, std::string target, OpenDone done);

// The command `open_external` with its argument `target`: the checks of
// `support_address`, then `open_external_target`. A failed check calls
// `done` on the calling thread.
void open_external(const ExternalOpener& opener, const SupportLinkSettings& settings,
                   std::string_view target, OpenDone done);
// The same with the settings read afresh (`support_link_settings()`), as
// the command does on every call.
void open_external(const ExternalOpener& opener, std::string_view target, OpenDone done);

}  // namespace corvale::app
