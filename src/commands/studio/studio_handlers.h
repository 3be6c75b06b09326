// The studio family's handlers by group, each group registering its own
// commands; register_studio_commands (studio_commands.h) calls them all.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "commands/command_request.h"
#include "commands/desktop_state.h"
#include "commands/dialogs.h"
#include "storage/storage_error.h"

namespace corvale::commands::studio_handlers {

void add_project_commands(CommandRegistry& registry);   // studio_commands.cc
void add_line_commands(CommandRegistry& registry);      // line_commands.cc
void add_glossary_commands(CommandRegistry& registry);  // glossary_commands.cc
void add_qa_commands(CommandRegistry& registry);        // qa_commands.cc
void add_export_commands(CommandRegistry& registry);    // export_commands.cc
void add_own_line_commands(CommandRegistry& registry);  // own_line_commands.cc
void add_pack_commands(CommandRegistry& registry);      // pack_commands.cc
void add_tsv_import_commands(CommandRegistry& registry);  // tsv_import_command.cc
void add_attach_commands(CommandRegistry& registry);      // attach_command.cc

// The shell's folder picker (the managed DialogProvider) with `title`,
// owned by the calling window: the chosen folder, none when the user
// cancelled, or the command's error (DIALOG_CLOSED when the
// picker ended without an answer, NOT_LOCAL_PATH {"uri":...} for a choice
// that is not a local folder; an unregistered picker).
asio::awaitable<Result<std::optional<std::string>, CommandError>> choose_export_folder(
    CommandRequest& request, std::string title);

// The shell's file picker for one file of `filter`, with no title of its
// own, owned by the calling window; answers as choose_export_folder does.
asio::awaitable<Result<std::optional<std::string>, CommandError>> choose_one_file(
    CommandRequest& request, DialogFilter filter);

// The command's answer for a failed studio operation.
CommandResult failure(storage::StorageError error);

}  // namespace corvale::commands::studio_handlers
