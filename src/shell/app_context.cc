/*
 * Completes the page's content security policy at run time and decides which window-shell commands
 * the page may call. The policy starts as a copy of the constant template and takes the script
 * hashes first, then the media origin. The command lookup is an exact, case-sensitive match over a
 * fixed table.
 */
#include "shell/app_context.h"

#include <array>
#include <utility>

#ifndef CORVALE_VERSION
#define CORVALE_VERSION "0.1.0"
#endif

namespace corvale::shell {

std::string_view app_version() { return CORVALE_VERSION; }

std::string content_security_policy_with_hash(std::span<const std::string_view> script_sha256_base64,
                                              std::string_view media_origin) {
  std::string policy(kContentSecurityPolicy);
  constexpr std::string_view kScriptSrc = "script-src 'self'";
  // The template has to keep this exact text, since the hashes go in right behind it: the hash
  // AbC= gives script-src 'self' 'sha256-AbC='.
  size_t at = policy.find(kScriptSrc);
  std::string sources;
  for (std::string_view hash : script_sha256_base64) sources += " 'sha256-" + std::string(hash) + "'";
  policy.insert(at + kScriptSrc.size(), sources);
  // Each slot follows a blank; with no origin the blank goes too.
  const std::string slot = " " + std::string(kMediaOriginSlot);
  // With an empty origin, "media-src @MEDIA_ORIGIN@ blob:" becomes "media-src blob:".
  const std::string origin = media_origin.empty() ? "" : " " + std::string(media_origin);
  for (size_t pos = policy.find(slot); pos != std::string::npos; pos = policy.find(slot, pos)) {
    policy.replace(pos, slot.size(), origin);
    // Goes on behind the inserted origin, so that its own text is not searched again.
    pos += origin.size();
  }
  return policy;
}

std::optional<BuiltinCommand> find_builtin_command(std::string_view channel_name) {
  // The size must equal the number of rows: one row more fails to compile, while a spare element
  // would be an empty name that matches an empty channel_name as kAppVersion.
  static constexpr std::array<std::pair<std::string_view, BuiltinCommand>, 8> kGranted{{
      {"plugin:app|version", BuiltinCommand::kAppVersion},
      {"plugin:app|name", BuiltinCommand::kAppName},
      {"plugin:window|set_title", BuiltinCommand::kWindowSetTitle},
      {"plugin:window|title", BuiltinCommand::kWindowTitle},
      {"plugin:window|set_fullscreen", BuiltinCommand::kWindowSetFullscreen},
      {"plugin:window|is_fullscreen", BuiltinCommand::kWindowIsFullscreen},
      {"plugin:window|hide", BuiltinCommand::kWindowHide},
      {"plugin:window|has_tray", BuiltinCommand::kWindowHasTray},
  }};
  for (const auto& [name, command] : kGranted)
    if (name == channel_name) return command;
  return std::nullopt;
}

}  // namespace corvale::shell
