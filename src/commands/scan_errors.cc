#include "commands/scan_errors.h"

#include <optional>
#include <string>
#include <type_traits>

#include "base/utf8.h"
#include "commands/error_text.h"

namespace corvale::commands {

namespace {

// {"path":...}: the native bytes shown as UTF-8 (U+FFFD for the rest).
std::string path_params(const std::string& path) {
  return error_params({{"path", utf8_lossy(path)}});
}

}  // namespace

CommandError scan_command_error(const scan::ScanError& error) {
  return std::visit(
      [](const auto& e) -> CommandError {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, scan::IoFailure>) {
          return {codes::FILE_IO, error_params({{"path", utf8_lossy(e.path)}, {"cause", e.message}})};
        } else if constexpr (std::is_same_v<E, scan::FileChanged>) {
          return {codes::FILE_CHANGED_DURING, path_params(e.path)};
        } else if constexpr (std::is_same_v<E, scan::NotRegular>) {
          return {codes::NOT_REGULAR_FILE, path_params(e.path)};
        } else if constexpr (std::is_same_v<E, scan::InvalidRoot>) {
          return {codes::SCAN_ROOT_INVALID, path_params(e.path)};
        } else if constexpr (std::is_same_v<E, scan::Unrepresentable>) {
          return {codes::PATH_UNREPRESENTABLE, path_params(e.path)};
        } else if constexpr (std::is_same_v<E, scan::StorageFailure>) {
          return storage_command_error(e.error, std::nullopt);
        } else if constexpr (std::is_same_v<E, scan::AlreadyRunning>) {
          return {codes::SCAN_RUNNING, {}};
        } else if constexpr (std::is_same_v<E, scan::Cancelled>) {
          return {codes::CANCELLED, {}};
        } else if constexpr (std::is_same_v<E, scan::WorkerStopped>) {
          return {codes::SCAN_WORKER_STOPPED, {}};
        } else if constexpr (std::is_same_v<E, scan::WorkerPanicked>) {
          return {codes::SCAN_WORKER_FAILED, {}};
        } else {
          return {codes::SCAN_CONFIG, e.text};
        }
      },
      error.value);
}

}  // namespace corvale::commands
