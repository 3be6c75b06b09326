// The root commands' dialog provider over the shell's native file chooser:
// the folder and file pickers and the save-file dialog. Each picker call
// blocks, so it runs on the blocking pool, never on the caller.
//
//   objects->manage(picker_dialog_provider(*env.file_picker));
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "commands/dialogs.h"
#include "shell/file_picker.h"

namespace corvale::shell {

// `picker` must outlive the provider (the window shell outlives the
// command layer).
std::shared_ptr<commands::DialogProvider> picker_dialog_provider(FilePicker& picker);

}  // namespace corvale::shell
