// studio_pack: a project's subtitles saved as a subtitle pack in a folder
// the user picks. studio_import_pack: a pack the user picks applied to the
// library's own copies of its tracks.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/studio/studio_errors.h"
#include "commands/studio/studio_handlers.h"
#include "commands/subtitle_requests.h"
#include "runtime/blocking.h"
#include "studio/export_names.h"
#include "studio/lines.h"
#include "studio/pack_data.h"
#include "studio/pack_export.h"
#include "studio/pack_import.h"
#include "studio/projects.h"
#include "studio/qa.h"
#include "studio/studio_codes.h"

namespace corvale::commands::studio_handlers {

namespace requests = ::corvale::translation::requests;
namespace {

constexpr std::string_view kPackTitle = "Subtitle pack";

struct PackArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(PackArgs, "PackArgs", CORVALE_FIELD(project_id).rename("projectId"));

CommandResult coded(std::string_view code) { return failure(storage::Refusal{code}); }

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<CommandResult> studio_pack_command(CommandRequest& request) {
  CO_TRY(const PackArgs args, decode_args<PackArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));

  // The folder first: a cancelled dialog reads nothing.
  auto folder_call = choose_export_folder(request, std::string(kPackTitle));
  auto folder = co_await std::move(folder_call);
  if (!folder) co_return Err{std::move(folder).error()};
  if (!*folder) co_return raw_json_answer("null");

  const storage::Storage storage = *catalogue;
  auto summary_call = studio::project_summary(storage, args.project_id);
  auto summary = co_await std::move(summary_call);
  if (!summary) co_return failure(std::move(summary).error());
  if (summary->rights == "personal") co_return coded(studio::kRightsPersonal);
  auto qa_call = studio::run_project_qa(storage, args.project_id);
  auto issues = co_await std::move(qa_call);
  if (!issues) co_return failure(std::move(issues).error());
  for (const studio::QaIssue& issue : *issues)
    if (issue.severity == "error") co_return coded(studio::kQaErrors);
  auto lines_call = studio::lines(storage, args.project_id);
  auto lines = co_await std::move(lines_call);
  if (!lines) co_return failure(std::move(lines).error());
  if (lines->empty()) co_return coded(studio::kExportEmpty);
  auto data_call = studio::pack(storage, summary->work_id);
  auto data = co_await std::move(data_call);
  if (!data) co_return failure(std::move(data).error());

  const std::string name =
      studio::pack_file_name(summary->code.value_or(summary->work_title), summary->target_lang);
  studio::PackInput input{.lines = std::move(*lines),
                          .language = summary->target_lang,
                          .files = std::move(data->files),
                          .work_title = summary->work_title,
                          .code = summary->code,
                          .circle = summary->circle,
                          .rights = summary->rights,
                          .rights_note = summary->rights_note,
                          .licensor = summary->licensor,
                          .translator = summary->translator,
                          .reviewer = summary->reviewer,
                          .voice_actors = std::move(data->voice_actors),
                          .qa_warnings = issues->size()};
  auto job = [folder = std::move(**folder), name, input = std::move(input), clock = timing->clock] {
    return studio::export_subtitle_pack(folder, name, input, *clock);
  };
  std::optional<Result<std::string, storage::StorageError>> saved;
  try {
    auto write_call = runtime::run_blocking(std::move(job));
    saved = co_await std::move(write_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    saved.emplace(Err{storage::StorageError{storage::BlockingTask{e.what()}}});
  }
  if (!*saved) co_return failure(std::move(*saved).error());
  co_return json_answer(**saved);
}

// The queue's error of a refused track request, kept for the answer: the
// import itself only learns that the queue refused.
using RefusedRequest = std::shared_ptr<std::optional<CommandError>>;

// Subtitles for one matched track, requested like a track the user asked
// for. The values are copied into the frame, which outlives the caller's
// closure.
asio::awaitable<Result<void, studio::SubtitlesRefused>> request_track(
    DesktopState state, translation::SubtitleSteps steps, RefusedRequest refused,
    int64_t media_id) {
  requests::PrepareScope scope;
  scope.media_id = media_id;
  auto call = translation::request_subtitles(std::move(state), std::move(scope), std::move(steps));
  auto requested = co_await std::move(call);
  if (!requested) {
    *refused = std::move(requested).error();
    co_return Err{studio::SubtitlesRefused{media_id}};
  }
  co_return Result<void, studio::SubtitlesRefused>{};
}

// The answer of a failed import: a refused track request answers with the
// queue's own error, anything else as a studio failure.
CommandResult import_failure(studio::PackImportError error, const RefusedRequest& refused) {
  if (auto* failed = std::get_if<storage::StorageError>(&error)) return failure(std::move(*failed));
  if (*refused) return command_error(std::move(**refused));
  return command_error(codes::SUBTITLES_REFUSED);
}

asio::awaitable<CommandResult> studio_import_pack_command(CommandRequest& request) {
  CO_TRY(auto state, managed<DesktopState>(request, "state"));
  auto chosen_call = choose_one_file(request, DialogFilter{std::string(kPackTitle), {"zip"}});
  auto chosen = co_await std::move(chosen_call);
  if (!chosen) co_return Err{std::move(chosen).error()};
  if (!*chosen) co_return raw_json_answer("null");

  const DesktopState desktop = *state;
  const auto refused = std::make_shared<std::optional<CommandError>>();
  studio::RequestTrackSubtitles request_subtitles =
      [desktop, steps = translation::subtitle_steps_of(request), refused](int64_t media_id) {
        return request_track(desktop, steps, refused, media_id);
      };
  auto import_call =
      studio::import_pack(std::move(**chosen), desktop.storage, desktop.clock, request_subtitles);
  auto imported = co_await std::move(import_call);
  if (!imported) co_return import_failure(std::move(imported).error(), refused);
  publish_library_progress(desktop);
  co_return json_answer(*imported);
}

}  // namespace

void add_pack_commands(CommandRegistry& registry) {
  registry.add_task("studio_pack", &studio_pack_command);
  registry.add_task("studio_import_pack", &studio_import_pack_command);
}

}  // namespace corvale::commands::studio_handlers
