#include "commands/organizer/shelf_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/organizer_frame.h"
#include "commands/write_contexts.h"
#include "json/writer.h"
#include "organize/shelves/shelves.h"

namespace corvale::commands {
namespace {

namespace shelf = organize::shelf;

struct ShelfListArgs {
  std::optional<int64_t> parent;
};
CORVALE_JSON_RECORD(ShelfListArgs, "ShelfListArgs", CORVALE_FIELD(parent));

struct ShelfIdArgs {
  int64_t id = 0;
};
CORVALE_JSON_RECORD(ShelfIdArgs, "ShelfIdArgs", CORVALE_FIELD(id));

struct ShelfCreateArgs {
  std::optional<int64_t> parent;
  std::string name;
};
CORVALE_JSON_RECORD(ShelfCreateArgs, "ShelfCreateArgs", CORVALE_FIELD(parent), CORVALE_FIELD(name));

struct ShelfRenameArgs {
  int64_t id = 0;
  std::string name;
};
CORVALE_JSON_RECORD(ShelfRenameArgs, "ShelfRenameArgs", CORVALE_FIELD(id), CORVALE_FIELD(name));

struct ShelfMoveArgs {
  int64_t id = 0;
  std::optional<int64_t> parent;
};
CORVALE_JSON_RECORD(ShelfMoveArgs, "ShelfMoveArgs", CORVALE_FIELD(id), CORVALE_FIELD(parent));

struct ShelfPutArgs {
  std::vector<int64_t> work_ids;
  std::optional<int64_t> shelf;
};
CORVALE_JSON_RECORD(ShelfPutArgs, "ShelfPutArgs", CORVALE_FIELD(work_ids).rename("workIds"),
                    CORVALE_FIELD(shelf));

std::string entries_json(const std::vector<shelf::ShelfEntry>& entries) {
  json::Writer w;
  w.begin_array();
  for (const shelf::ShelfEntry& e : entries) {
    w.begin_object();
    w.key("id");
    w.write_i64(e.id);
    w.key("parent_id");
    if (e.parent_id)
      w.write_i64(*e.parent_id);
    else
      w.write_null();
    w.key("name");
    w.write_string(e.name);
    w.key("works");
    w.write_i64(e.works);
    w.key("shelves");
    w.write_i64(e.shelves);
    w.key("cover_ids");
    w.begin_array();
    for (int64_t id : e.cover_ids) w.write_i64(id);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return w.take();
}

template <class Row>
std::string paths_json(const std::vector<Row>& rows, std::string Row::*text) {
  json::Writer w;
  w.begin_array();
  for (const Row& r : rows) {
    w.begin_object();
    w.key("id");
    w.write_i64(r.id);
    w.key("path");
    w.write_string(r.*text);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> shelf_list_command(CommandRequest& request) {
  CO_TRY(const ShelfListArgs args, decode_args<ShelfListArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = shelf::list(*catalogue, args.parent);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(entries_json(*rows));
}

asio::awaitable<CommandResult> shelf_all_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = shelf::all(*catalogue);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(paths_json(*rows, &shelf::ShelfPath::path));
}

asio::awaitable<CommandResult> shelf_trail_command(CommandRequest& request) {
  CO_TRY(const ShelfIdArgs args, decode_args<ShelfIdArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = shelf::trail(*catalogue, args.id);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(paths_json(*rows, &shelf::TrailStep::name));
}

// Awaits the whole write `write` and answers `answer(value)` after
// publishing the library progress, or the failure.
template <class Write, class Answer>
asio::awaitable<CommandResult> write_and_answer(LibraryProgressPublisher progress, Write write,
                                                Answer answer) {
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  publish_library_progress(progress);
  co_return raw_json_answer(answer(*written));
}

// The answer of a write that returns nothing.
asio::awaitable<CommandResult> write_and_answer_null(
    LibraryProgressPublisher progress, asio::awaitable<Result<void, storage::StorageError>> write) {
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  publish_library_progress(progress);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> shelf_create_command(CommandRequest& request) {
  CO_TRY(ShelfCreateArgs args, decode_args<ShelfCreateArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto write = shelf::create(*ctx.catalogue, args.parent, std::move(args.name), ctx.timing->clock);
  auto run = write_and_answer(*ctx.progress, std::move(write),
                              [](int64_t id) { return std::to_string(id); });
  co_return co_await std::move(run);
}

asio::awaitable<CommandResult> shelf_rename_command(CommandRequest& request) {
  CO_TRY(ShelfRenameArgs args, decode_args<ShelfRenameArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto write = shelf::rename(*catalogue, args.id, std::move(args.name));
  auto run = write_and_answer_null(*progress, std::move(write));
  co_return co_await std::move(run);
}

asio::awaitable<CommandResult> shelf_move_command(CommandRequest& request) {
  CO_TRY(const ShelfMoveArgs args, decode_args<ShelfMoveArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto write = shelf::move_to(*catalogue, args.id, args.parent);
  auto run = write_and_answer_null(*progress, std::move(write));
  co_return co_await std::move(run);
}

asio::awaitable<CommandResult> shelf_delete_command(CommandRequest& request) {
  CO_TRY(const ShelfIdArgs args, decode_args<ShelfIdArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto write = shelf::remove(*catalogue, args.id);
  auto run = write_and_answer_null(*progress, std::move(write));
  co_return co_await std::move(run);
}

asio::awaitable<CommandResult> shelf_put_command(CommandRequest& request) {
  CO_TRY(ShelfPutArgs args, decode_args<ShelfPutArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto write = shelf::put(*ctx.catalogue, args.shelf, std::move(args.work_ids), ctx.timing->clock);
  auto run = write_and_answer(*ctx.progress, std::move(write),
                              [](uint64_t total) { return std::to_string(total); });
  co_return co_await std::move(run);
}

}  // namespace

void register_shelf_commands(CommandRegistry& registry) {
  registry.add_task("shelf_list", &shelf_list_command);
  registry.add_task("shelf_all", &shelf_all_command);
  registry.add_task("shelf_trail", &shelf_trail_command);
  registry.add_task("shelf_create", &shelf_create_command);
  registry.add_task("shelf_rename", &shelf_rename_command);
  registry.add_task("shelf_move", &shelf_move_command);
  registry.add_task("shelf_delete", &shelf_delete_command);
  registry.add_task("shelf_put", &shelf_put_command);
}

}  // namespace corvale::commands
