// The catalogue exchange commands and the folder chooser:
//   choose_directory  {title?}     -> "<folder>" | null (cancelled)
//   export_catalogue  {directory}  -> {"performers":n,"studios":n,"tags":n,"scenes":n,
//                                      "images":n,"unmatched":0,"directory":"<folder>"}
//   import_catalogue  {directory}  -> {"performers":n,"studios":n,"tags":n,"scenes":n,
//                                      "images":n,"unmatched":n,"directory":""}
//
// choose_directory shows the shell's folder picker (the managed
// DialogProvider) owned by the calling window, titled with `title` or
// kChooseDirectoryTitle when it is absent or null ("" gives an empty
// title), and answers the chosen folder as text (U+FFFD for bytes that are
// not UTF-8). Errors: DIALOG_CLOSED when the picker ended without an
// answer, NOT_LOCAL_PATH {"uri":...} for a choice that is no local folder.
//
// export_catalogue refuses a directory that is blank after trimming Unicode
// white space ("export_folder_required") and otherwise uses the text as
// sent, blanks included: it reads the export on one read lease, then writes
// the exchange folder on the blocking pool (exchange/exchange_export.h).
// Errors: a catalogue failure (storage_command_error: "STORAGE_ERROR:
// ..."), EXCHANGE_WRITE {"path":<directory>,"cause":<the writer's system
// text, "Not a directory">}, TASK_FAILED for a writer task that threw.
//
// import_catalogue refuses a blank directory the same way
// ("import_folder_required"), reads the whole exchange folder on the
// blocking pool (exchange/exchange_import.h), then applies it batch by
// batch (exchange/import_task.h) and publishes the library progress so the
// interface reloads its lists. The answer counts what was applied and the
// records that matched no media item. Errors: EXCHANGE_IMPORT
// {"path":<directory>,"detail":...} with the reader's text ("<path>:
// <description> at line L column C"; nothing is written then) or a
// catalogue failure's display text ("invalid storage configuration:
// INVALID_TAG" for a coded one) as the detail; batches committed before a
// failure stay.
#pragma once

#include <string_view>

#include "commands/command_registry.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode EXPORT_FOLDER_REQUIRED{"export_folder_required"};
inline constexpr ErrorCode IMPORT_FOLDER_REQUIRED{"import_folder_required"};
inline constexpr ErrorCode EXCHANGE_WRITE{"EXCHANGE_WRITE"};
inline constexpr ErrorCode EXCHANGE_IMPORT{"EXCHANGE_IMPORT"};
}  // namespace codes

inline constexpr std::string_view kChooseDirectoryTitle = "폴더 선택";

void register_exchange_commands(CommandRegistry& registry);

}  // namespace corvale::commands
