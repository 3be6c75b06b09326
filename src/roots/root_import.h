// The path import: every road by which folders or files enter the library
// (the commands add_roots, choose_roots and choose_files, dropped paths,
// the guarded rescan and the restore of an exclusion) ends in add_roots.
//
// It sorts the paths into folders (unpacking ZIP archives beside
// themselves), refuses protected system folders, skips folders whose work
// the library already holds elsewhere, resolves each remaining folder to the
// root that contains it or a new root, queues a scan of it and answers the
// root ids, ascending and unique, or one RootsError.
//
//   auto ids = co_await add_roots(context, {"/music/RJ01234567"}, /*user_picked=*/true);
//   // ids: [7]; the notice of the library progress may say
//   // DROP_SKIPPED {"count":"2"} or DROP_UNPACKED {"count":"1"}; or
//   // SUBTITLES_INTAKE_LOST when the picked folders could not be noted as
//   // the subtitles' latest intake (the write failed on every try; the
//   // import itself stands)
//
// Paths that did not come from the program's own dialog or a drop
// (user_picked off) are not trusted: before anything is unpacked or written,
// each input path must lie inside a registered root or have been dropped on
// the window within the last 30 seconds, else the import fails with
// ROOT_PERMISSION and nothing changes.
//
// Errors: InvalidRoots (no path or more than 10000), the first
// classification code as a message (FOLDER_OFFLINE, ZIP_...), DropNothing,
// TooManyFolders (more than 256 folders), RootPermission, ScanLock,
// RootLock, ScannerClosed, SystemFolder, DropAlready, or a catalogue
// failure. What was done for earlier folders before a failure
// stays; the intake label is always cleared at the end.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "roots/roots_context.h"
#include "roots/roots_error.h"

namespace corvale::roots {

inline constexpr size_t kMaxImportPaths = 10000;
inline constexpr size_t kMaxImportFolders = 256;

// The notice of an import whose picked folders could not be recorded as the
// subtitles' latest intake.
inline constexpr std::string_view kSubtitlesIntakeLost = "SUBTITLES_INTAKE_LOST";

using ImportResult = Result<std::vector<int64_t>, RootsError>;

asio::awaitable<ImportResult> add_roots(RootsContext context, std::vector<std::string> paths,
                                        bool user_picked);

// The same operation under the name the window-drop and import callers use.
inline asio::awaitable<ImportResult> import_paths(RootsContext context,
                                                  std::vector<std::string> paths,
                                                  bool user_picked) {
  return add_roots(std::move(context), std::move(paths), user_picked);
}

// The intake label of a picked import: "zip" when a path's file name has the
// extension zip (any case), else "folder".
std::string intake_label(const std::vector<std::string>& paths);

// A code with string parameters: the code alone, or the code, one blank and
// a compact JSON object of the parameters as strings in ascending key order.
std::string coded_text(std::string_view code, const std::map<std::string, std::string>& params);

}  // namespace corvale::roots
