#include "commands/roots/root_commands.h"

#include <utility>

#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/desktop_state.h"
#include "commands/dialogs.h"
#include "commands/roots_errors.h"
#include "roots/root_import.h"
#include "roots/root_listing.h"
#include "roots/root_operations.h"

namespace corvale::commands {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

namespace {

struct ChooseArgs {
  std::optional<std::string> title;
};
CORVALE_JSON_RECORD(ChooseArgs, "ChooseArgs", CORVALE_FIELD(title));

struct AddRootsArgs {
  std::vector<std::string> paths;
};
CORVALE_JSON_RECORD(AddRootsArgs, "AddRootsArgs", CORVALE_FIELD(paths));

struct DropTargetArgs {
  std::optional<int64_t> root_id;
};
CORVALE_JSON_RECORD(DropTargetArgs, "DropTargetArgs", CORVALE_FIELD(root_id).rename("rootId"));

struct RootIdArgs {
  int64_t root_id = 0;
};
CORVALE_JSON_RECORD(RootIdArgs, "RootIdArgs", CORVALE_FIELD(root_id).rename("rootId"));

}  // namespace

namespace {

CommandResult ids_answer(const std::vector<int64_t>& ids) {
  return raw_json_answer(write_id_list(ids));
}

CommandResult null_answer() { return raw_json_answer("null"); }

asio::awaitable<CommandResult> choose(CommandRequest& request, DialogKind kind) {
  CO_TRY(const ChooseArgs args, decode_args<ChooseArgs>(request));

  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  CO_TRY(auto provider, managed<DialogProvider>(request, "dialog"));

  DialogRequest dialog;
  dialog.kind = kind;
  dialog.multiple = true;
  dialog.owner = request.webview;
  if (args.title) {
    dialog.title = *args.title;
  } else {
    dialog.title = std::string(kind == DialogKind::Folders ? kChooseRootsTitle : kChooseFilesTitle);
  }
  if (kind == DialogKind::Files) dialog.filters.push_back(media_zip_filter());

  auto answer_call = ask_dialog(provider, std::move(dialog));
  auto answer = co_await std::move(answer_call);
  if (!answer) co_return command_error(dialog_closed_error());
  if (answer->entries.empty()) co_return ids_answer({});
  std::vector<std::string> paths;
  for (const DialogEntry& entry : answer->entries) {
    if (!entry.path) co_return command_error(not_local_path_error(entry.uri));
    paths.push_back(*entry.path);
  }
  auto ids_call = roots::add_roots(*context, std::move(paths), true);
  auto ids = co_await std::move(ids_call);
  if (!ids) co_return command_error(roots_command_error(std::move(ids).error()));
  co_return ids_answer(*ids);
}

asio::awaitable<CommandResult> choose_roots_command(CommandRequest& request) {
  auto call = choose(request, DialogKind::Folders);
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> choose_files_command(CommandRequest& request) {
  auto call = choose(request, DialogKind::Files);
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> add_roots_command(CommandRequest& request) {
  CO_TRY(AddRootsArgs args, decode_args<AddRootsArgs>(request));
  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  auto ids_call = roots::add_roots(*context, std::move(args.paths), false);
  auto ids = co_await std::move(ids_call);
  if (!ids) co_return command_error(roots_command_error(std::move(ids).error()));
  co_return ids_answer(*ids);
}

asio::awaitable<CommandResult> set_drop_target_command(CommandRequest& request) {
  CO_TRY(const DropTargetArgs args, decode_args<DropTargetArgs>(request));
  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  auto done_call = roots::set_drop_target(*context, args.root_id);
  auto done = co_await std::move(done_call);
  if (!done) co_return command_error(roots_command_error(std::move(done).error()));
  co_return null_answer();
}

asio::awaitable<CommandResult> rescan_root_command(CommandRequest& request) {
  CO_TRY(const RootIdArgs args, decode_args<RootIdArgs>(request));
  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  auto done_call = roots::rescan_root(*context, args.root_id);
  auto done = co_await std::move(done_call);
  if (!done) co_return command_error(roots_command_error(std::move(done).error()));
  co_return null_answer();
}

asio::awaitable<CommandResult> remove_root_command(CommandRequest& request) {
  CO_TRY(const RootIdArgs args, decode_args<RootIdArgs>(request));
  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  auto done_call = roots::remove_root_marked(*context, args.root_id);
  auto done = co_await std::move(done_call);
  if (!done) co_return command_error(roots_command_error(std::move(done).error()));
  co_return null_answer();
}

asio::awaitable<CommandResult> list_roots_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto entries_call = roots::list_roots(*catalogue);
  auto entries = co_await std::move(entries_call);
  if (!entries) co_return command_error(roots_command_error(std::move(entries).error()));
  co_return json_answer(*entries);
}

}  // namespace

void register_roots_commands(CommandRegistry& registry) {
  registry.add_task("add_roots", &add_roots_command);
  registry.add_task("choose_roots", &choose_roots_command);
  registry.add_task("choose_files", &choose_files_command);
  registry.add_task("set_drop_target", &set_drop_target_command);
  registry.add_task("rescan_root", &rescan_root_command);
  registry.add_task("remove_root", &remove_root_command);
  registry.add_task("list_roots", &list_roots_command);
}

}  // namespace corvale::commands
