// The application context: the fixed identity of the desktop program, its
// one window, the page's content security policy and the short list of
// window-shell commands the page may call. All of it is constant data.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvale::shell {

inline constexpr std::string_view kProductTitle = "Quillory";
inline constexpr std::string_view kAppIdentifier = "com.quillory.organizer";
inline constexpr std::string_view kPackageName = "corvale";
// Three dot-separated numbers.
std::string_view app_version();

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1160;
inline constexpr int kWindowHeight = 780;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

// The page's own origin: a custom scheme answered from the embedded files.
inline constexpr std::string_view kAppScheme = "corvale";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "corvale://localhost";
inline constexpr std::string_view kStartPage = "corvale://localhost/index.html";
// The retired media scheme: registered only to answer 404 (media bytes
// come from the loopback media listener).
inline constexpr std::string_view kMediaScheme = "media";

// The page's policy before the scripts' hashes and the media origin are put in.
// " @MEDIA_ORIGIN@" stands for the media listener's origin, known only at
// run time (for example "http://127.0.0.1:41234"): the one source of media,
// of images beyond the page's own and of fetches beyond the command channel.
inline constexpr std::string_view kMediaOriginSlot = "@MEDIA_ORIGIN@";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' @MEDIA_ORIGIN@ data: blob:; "
    "media-src @MEDIA_ORIGIN@ blob:; "
    "connect-src ipc: http://ipc.localhost @MEDIA_ORIGIN@; "
    "object-src 'none'; frame-src 'none'";

// The policy with "'sha256-<base64>'" of every script, in the given order,
// appended to script-src and the media origin in its slots. An empty origin
// (no listener) admits no media source.
std::string content_security_policy_with_hash(std::span<const std::string_view> script_sha256_base64,
                                              std::string_view media_origin = {});

// The window-shell commands the page may call, in their channel form
// ("plugin:<group>|<command>"). Only what the interface uses is granted.
enum class BuiltinCommand {
  kAppVersion,
  kAppName,
  kWindowSetTitle,
  kWindowTitle,
  kWindowSetFullscreen,
  kWindowIsFullscreen,
  kWindowHide,
  kWindowHasTray
};
std::optional<BuiltinCommand> find_builtin_command(std::string_view channel_name);

}  // namespace corvale::shell
