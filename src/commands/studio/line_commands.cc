// studio_lines, studio_edit and studio_accept_machine.
#include <optional>
#include <string>
#include <utility>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "studio/line_edits.h"
#include "studio/lines.h"

namespace corvale::commands::studio_handlers {
namespace {

struct LinesArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(LinesArgs, "LinesArgs", CORVALE_FIELD(project_id).rename("projectId"));

struct EditArgs {
  int64_t project_id = 0;
  int64_t span_id = 0;
  std::optional<std::string> text;
  std::optional<std::string> note;
  std::optional<bool> locked;
};
CORVALE_JSON_RECORD(EditArgs, "EditArgs", CORVALE_FIELD(project_id).rename("projectId"),
                    CORVALE_FIELD(span_id).rename("spanId"), CORVALE_FIELD(text),
                    CORVALE_FIELD(note), CORVALE_FIELD(locked));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> studio_lines_command(CommandRequest& request) {
  CO_TRY(const LinesArgs args, decode_args<LinesArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read_call = studio::lines(*catalogue, args.project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return failure(std::move(read).error());
  co_return json_answer(*read);
}

asio::awaitable<CommandResult> studio_edit_command(CommandRequest& request) {
  CO_TRY(EditArgs args, decode_args<EditArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  studio::LineEdit edit{args.project_id, args.span_id, std::move(args.text),
                        std::move(args.note).value_or(""), args.locked.value_or(false)};
  auto saved_call = studio::save_edit(*catalogue, std::move(edit), timing->clock);
  auto saved = co_await std::move(saved_call);
  if (!saved) co_return failure(std::move(saved).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> studio_accept_machine_command(CommandRequest& request) {
  CO_TRY(const LinesArgs args, decode_args<LinesArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto filled_call = studio::fill_from_machine(*catalogue, args.project_id, timing->clock);
  auto filled = co_await std::move(filled_call);
  if (!filled) co_return failure(std::move(filled).error());
  co_return json_answer(*filled);
}

}  // namespace

void add_line_commands(CommandRegistry& registry) {
  registry.add_task("studio_lines", &studio_lines_command);
  registry.add_task("studio_edit", &studio_edit_command);
  registry.add_task("studio_accept_machine", &studio_accept_machine_command);
}

}  // namespace corvale::commands::studio_handlers
