/*
 * Binds the names of the subtitle-queue commands to coroutines that decode arguments, find the
 * managed catalogue, make one call and turn its result into a command answer. A failed decode or
 * lookup ends a command before that call. Three helpers cover the pace, count and null answers and
 * convert request errors on the way; the two counting reads already return command errors, which
 * are passed straight on. The request is held by reference, so it has to outlive the command's
 * coroutine.
 */
#include "commands/translation/translation_commands.h"

#include <memory>
#include <utility>

#include "commands/command_args.h"
#include "commands/subtitle_steps.h"
#include "commands/translation/subtitle_counts.h"
#include "commands/translation/subtitle_pace.h"
#include "storage/storage.h"
#include "translation/requests/cancel_pass.h"
#include "translation/requests/pace_pass.h"
#include "translation/requests/queue_controls.h"
#include "translation/requests/queue_report.h"
#include "translation/requests/reorder_pass.h"
#include "translation/requests/request_pass.h"
#include "translation/requests/restore_pass.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::commands {

namespace requests = ::corvale::translation::requests;
namespace {

using translation::request_command_error;
using translation::subtitle_steps_of;

// Callers send mediaId; renaming the member leaves them unaffected as long as the string in the
// rename stays.
struct PrioritizeArgs {
  int64_t media_id = 0;
};
CORVALE_JSON_RECORD(PrioritizeArgs, "PrioritizeArgs", CORVALE_FIELD(media_id).rename("mediaId"));

// paused is the wanted state, not a toggle, so repeating a call asks for the same state again.
struct PausedArgs {
  bool paused = false;
};
CORVALE_JSON_RECORD(PausedArgs, "PausedArgs", CORVALE_FIELD(paused));

// Shared by prepare_subtitles, cancel_prepare and subtitle_summary, so a change to its fields
// changes the arguments of all three.
struct PrepareArgs {
  requests::PrepareScope scope;
};
CORVALE_JSON_RECORD(PrepareArgs, "PrepareArgs", CORVALE_FIELD(scope));

// Either id may be absent, and both are passed on as decoded; this layer does not check which one
// is set.
struct RestoreArgs {
  std::optional<int64_t> work_id;
  std::optional<int64_t> media_id;
};
CORVALE_JSON_RECORD(RestoreArgs, "RestoreArgs", CORVALE_FIELD(work_id).rename("workId"),
                    CORVALE_FIELD(media_id).rename("mediaId"));

// An absent limit stays empty and is handed on as such, so no default is chosen in this layer.
struct QueueArgs {
  std::optional<uint32_t> limit;
};
CORVALE_JSON_RECORD(QueueArgs, "QueueArgs", CORVALE_FIELD(limit));

struct TrackStatesArgs {
  int64_t work_id = 0;
};
CORVALE_JSON_RECORD(TrackStatesArgs, "TrackStatesArgs", CORVALE_FIELD(work_id).rename("workId"));

// The sequence of the ids is the content of this request, so the list is moved on without sorting
// it or removing duplicates.
struct ReorderArgs {
  std::vector<int64_t> work_ids;
};
CORVALE_JSON_RECORD(ReorderArgs, "ReorderArgs", CORVALE_FIELD(work_ids).rename("workIds"));

// The two settings travel independently: a call may carry speed alone, leaving target empty, or
// the reverse.
struct PaceArgs {
  std::optional<records::PaceMode> speed;
  std::optional<records::PaceTarget> target;
};
CORVALE_JSON_RECORD(PaceArgs, "PaceArgs", CORVALE_FIELD(speed), CORVALE_FIELD(target));

// Answers both the pace read and the pace change, so the two return the same JSON shape.
CommandResult pace_or_error(Result<requests::SubtitlePace, requests::RequestError> pace) {
  if (!pace) return command_error(request_command_error(std::move(pace).error()));
  return raw_json_answer(translation::serialize_pace(*pace));
}

// A decimal number is already valid JSON, so a count of 12 is sent as the bare text 12, without
// quotes or an enclosing object.
CommandResult count_or_error(Result<uint64_t, requests::RequestError> count) {
  if (!count) return command_error(request_command_error(std::move(count).error()));
  return raw_json_answer(std::to_string(*count));
}

// Success carries no value, but the caller still gets a JSON document, the literal null.
CommandResult null_or_error(Result<void, requests::RequestError> done) {
  if (!done) return command_error(request_command_error(std::move(done).error()));
  return raw_json_answer("null");
}

// The catalogue pointer and the decoded arguments live in the coroutine's frame until the awaited
// call finishes.
asio::awaitable<CommandResult> prioritize_translation_command(CommandRequest& request) {
  CO_TRY(PrioritizeArgs args, decode_args<PrioritizeArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call =
      requests::prioritize_translation(*catalogue, args.media_id, subtitle_steps_of(request));
  co_return null_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> set_subtitles_paused_command(CommandRequest& request) {
  CO_TRY(PausedArgs args, decode_args<PausedArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::set_subtitles_paused(*catalogue, args.paused, subtitle_steps_of(request));
  co_return null_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> prepare_subtitles_command(CommandRequest& request) {
  CO_TRY(PrepareArgs args, decode_args<PrepareArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  // args.scope is moved out, so args.scope must not be read once this call is built.
  auto call =
      requests::request_subtitles(*catalogue, std::move(args.scope), subtitle_steps_of(request));
  co_return count_or_error(co_await std::move(call));
}

// Takes the same arguments as prepare_subtitles, so a caller can withdraw with the scope it
// requested with.
asio::awaitable<CommandResult> cancel_prepare_command(CommandRequest& request) {
  CO_TRY(PrepareArgs args, decode_args<PrepareArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::cancel_subtitle_requests(*catalogue, std::move(args.scope),
                                                 subtitle_steps_of(request));
  co_return count_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> restore_subtitle_request_command(CommandRequest& request) {
  CO_TRY(RestoreArgs args, decode_args<RestoreArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::restore_subtitle_request(*catalogue, args.work_id, args.media_id,
                                                 subtitle_steps_of(request));
  co_return count_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> subtitle_queue_command(CommandRequest& request) {
  CO_TRY(QueueArgs args, decode_args<QueueArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::subtitle_queue(*catalogue, args.limit, subtitle_steps_of(request));
  auto view = co_await std::move(call);
  if (!view) co_return command_error(request_command_error(std::move(view).error()));
  // The view is a typed value that json_answer encodes, unlike the helpers above, which hand
  // finished JSON text to raw_json_answer.
  co_return json_answer(*view);
}

asio::awaitable<CommandResult> subtitle_summary_command(CommandRequest& request) {
  CO_TRY(PrepareArgs args, decode_args<PrepareArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = translation::subtitle_summary(*catalogue, std::move(args.scope));
  auto summary = co_await std::move(call);
  // The error is already a CommandError here, so it skips request_command_error.
  if (!summary) co_return command_error(std::move(summary).error());
  co_return json_answer(*summary);
}

asio::awaitable<CommandResult> track_subtitle_states_command(CommandRequest& request) {
  CO_TRY(TrackStatesArgs args, decode_args<TrackStatesArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = translation::track_subtitle_states(*catalogue, args.work_id);
  auto rows = co_await std::move(call);
  if (!rows) co_return command_error(std::move(rows).error());
  // raw_json_answer fits here because track_states_json returns finished JSON text.
  co_return raw_json_answer(translation::track_states_json(*rows));
}

asio::awaitable<CommandResult> reorder_subtitle_queue_command(CommandRequest& request) {
  CO_TRY(ReorderArgs args, decode_args<ReorderArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::reorder_subtitle_queue(*catalogue, std::move(args.work_ids),
                                               subtitle_steps_of(request));
  co_return null_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> set_subtitle_pace_command(CommandRequest& request) {
  CO_TRY(PaceArgs args, decode_args<PaceArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call =
      requests::set_subtitle_pace(*catalogue, args.speed, args.target, subtitle_steps_of(request));
  co_return pace_or_error(co_await std::move(call));
}

// Takes no arguments, so nothing is decoded and the catalogue lookup is the first step that can
// fail.
asio::awaitable<CommandResult> subtitle_pace_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = requests::report_subtitle_pace(*catalogue, subtitle_steps_of(request));
  co_return pace_or_error(co_await std::move(call));
}

}  // namespace

// The strings are the names callers use and must match them exactly; the C++ function names can
// change freely.
void register_translation_commands(CommandRegistry& registry) {
  registry.add_task("prioritize_translation", &prioritize_translation_command);
  registry.add_task("set_subtitles_paused", &set_subtitles_paused_command);
  registry.add_task("prepare_subtitles", &prepare_subtitles_command);
  registry.add_task("cancel_prepare", &cancel_prepare_command);
  registry.add_task("restore_subtitle_request", &restore_subtitle_request_command);
  registry.add_task("subtitle_queue", &subtitle_queue_command);
  registry.add_task("subtitle_summary", &subtitle_summary_command);
  registry.add_task("track_subtitle_states", &track_subtitle_states_command);
  registry.add_task("reorder_subtitle_queue", &reorder_subtitle_queue_command);
  registry.add_task("set_subtitle_pace", &set_subtitle_pace_command);
  registry.add_task("subtitle_pace", &subtitle_pace_command);
}

}  // namespace corvale::commands
