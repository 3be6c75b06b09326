// subtitle_own_state, subtitle_own_show, subtitle_own_remove and
// studio_apply_player: the user's own lines as the player shows them.
#include <string>
#include <utility>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "studio/own_lines.h"

namespace corvale::commands::studio_handlers {
namespace {

struct OwnArgs {
  int64_t media_id = 0;
  std::string language;
};
CORVALE_JSON_RECORD(OwnArgs, "OwnArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(language));

struct ShowArgs {
  int64_t media_id = 0;
  std::string language;
  bool mine = false;
};
CORVALE_JSON_RECORD(ShowArgs, "ShowArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(language), CORVALE_FIELD(mine));

struct ApplyArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(ApplyArgs, "ApplyArgs", CORVALE_FIELD(project_id).rename("projectId"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> subtitle_own_state_command(CommandRequest& request) {
  CO_TRY(OwnArgs args, decode_args<OwnArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read_call = studio::own_subtitle_state(*catalogue, args.media_id, std::move(args.language));
  auto read = co_await std::move(read_call);
  if (!read) co_return failure(std::move(read).error());
  co_return json_answer(*read);
}

asio::awaitable<CommandResult> subtitle_own_show_command(CommandRequest& request) {
  CO_TRY(ShowArgs args, decode_args<ShowArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto moved_call =
      studio::show_own_lines(*catalogue, args.media_id, std::move(args.language), args.mine);
  auto moved = co_await std::move(moved_call);
  if (!moved) co_return failure(std::move(moved).error());
  co_return json_answer(*moved);
}

asio::awaitable<CommandResult> subtitle_own_remove_command(CommandRequest& request) {
  CO_TRY(OwnArgs args, decode_args<OwnArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto removed_call = studio::remove_own_lines(*catalogue, args.media_id, std::move(args.language));
  auto removed = co_await std::move(removed_call);
  if (!removed) co_return failure(std::move(removed).error());
  co_return json_answer(*removed);
}

asio::awaitable<CommandResult> studio_apply_player_command(CommandRequest& request) {
  CO_TRY(const ApplyArgs args, decode_args<ApplyArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto applied_call = studio::apply_project_to_player(*catalogue, args.project_id, timing->clock);
  auto applied = co_await std::move(applied_call);
  if (!applied) co_return failure(std::move(applied).error());
  co_return json_answer(*applied);
}

}  // namespace

void add_own_line_commands(CommandRegistry& registry) {
  registry.add_task("subtitle_own_state", &subtitle_own_state_command);
  registry.add_task("subtitle_own_show", &subtitle_own_show_command);
  registry.add_task("subtitle_own_remove", &subtitle_own_remove_command);
  registry.add_task("studio_apply_player", &studio_apply_player_command);
}

}  // namespace corvale::commands::studio_handlers
