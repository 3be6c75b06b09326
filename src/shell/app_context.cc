#include "shell/app_context.h"

#include <array>
#include <utility>

#ifndef CORVALE_VERSION
#define CORVALE_VERSION "0.1.0"
#endif

namespace corvale::shell {

std::string_view app_version() { return CORVALE_VERSION; }

std::string content_security_policy_with_hash(std::string_view bundle_sha256_base64,
                                              std::string_view media_origin) {
  std::string media;
  if (!media_origin.empty()) {
    media = " ";
    media += media_origin;
  }
  return "default-src 'self'; script-src 'self' 'sha256-" + std::string(bundle_sha256_base64) +
         "'; style-src 'self' 'unsafe-inline'; img-src 'self'" + media +
         " data: blob:; media-src" + media + " blob:; connect-src ipc: http://ipc.localhost" +
         media + "; object-src 'none'; frame-src 'none'";
}

std::optional<BuiltinCommand> find_builtin_command(std::string_view channel_name) {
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
