// Paths dropped on the window.
//
// handle_window_drop runs on the window shell's event thread for every
// window event and acts only on a drop of files or folders:
//   1. it writes the drop receipt "native-drop-receipt.json" in the data
//      folder (the parent of the preview-cache folder), replacing the last
//      one: {"path_sha256":[...],"paths_count":N,"received_ms":T}, one
//      SHA-256 (64 lower-case hex digits) of each path's UTF-16LE bytes in
//      drop order; a failed write is ignored;
//   2. for a drop of 1 to 32 paths it grants each dropped folder and
//      subtitle file for 30 seconds (drop_grants.h);
//   3. it starts the import of every dropped path that is not a subtitle
//      file as picked paths, on the shared runtime; a failed import leaves
//      its error text in the progress record's `error`.
// Before set-up has registered the desktop state it does nothing.
//
//   shell.on_window_event([objects](const WindowEvent& e) { handle_window_drop(objects, e); });
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_request.h"
#include "commands/desktop_state.h"

namespace corvale::commands {

inline constexpr std::string_view kDropReceiptName = "native-drop-receipt.json";

struct WindowEvent {
  enum class Kind { Hover, Enter, Leave, Drop };
  Kind kind = Kind::Drop;
  std::vector<std::string> paths;  // native paths, in drop order (Drop only)
};

// The receipt's JSON text.
std::string drop_receipt_json(const std::vector<std::string>& paths, uint64_t received_ms);

// Writes the receipt beside the preview-cache folder; false when it could
// not (no parent folder, or the write failed).
bool write_drop_receipt(const std::filesystem::path& preview_cache_dir,
                        const std::vector<std::string>& paths, uint64_t received_ms);

// Starts an import task. Empty in handle_dropped_paths: a detached task of
// the shared runtime.
using ImportStarter = std::function<void(DesktopState state, std::vector<std::string> paths)>;

// The drop's three steps on a desktop state.
void handle_dropped_paths(const DesktopState& state, const std::vector<std::string>& paths,
                          const ImportStarter& start_import = {});

// The window-event listener: looks the desktop state up among the managed
// objects and hands a drop to handle_dropped_paths.
void handle_window_drop(const std::shared_ptr<ManagedObjects>& objects, const WindowEvent& event);

// The import of dropped paths, awaited: add_roots with the paths picked; a
// failure's text goes into the progress record's `error`.
asio::awaitable<void> import_dropped_paths_task(DesktopState state, std::vector<std::string> paths);

}  // namespace corvale::commands
