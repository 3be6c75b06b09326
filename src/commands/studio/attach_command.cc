// subtitle_attach: the user's own subtitle file onto a track, from a path
// the user has just dropped on the window or from the file picker.
//
// A path sent by the interface is trusted only as far as the drop grants
// allow: it is resolved to its canonical form (links resolved) and must
// claim a live grant of that form; from then on only the canonical path is
// used. A path the user picks in this command's own dialog needs no grant
// and is used as the picker returned it.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "roots/drop_grants.h"
#include "runtime/blocking.h"
#include "studio/own_subtitle.h"
#include "studio/studio_codes.h"

namespace corvale::commands::studio_handlers {
namespace {

struct AttachArgs {
  std::optional<int64_t> media_id;
  std::optional<std::string> path;
  std::vector<std::string> languages;
};
CORVALE_JSON_RECORD(AttachArgs, "AttachArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(path), CORVALE_FIELD(languages));

std::optional<std::string> resolved_path(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> subtitle_attach_command(CommandRequest& request) {
  CO_TRY(AttachArgs args, decode_args<AttachArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  CO_TRY(auto grants, managed<roots::DropGrants>(request, "drop grants"));

  std::string path;
  if (!args.path) {
    auto chosen_call = choose_one_file(request, DialogFilter{"Subtitles", {"srt", "vtt", "lrc"}});
    auto chosen = co_await std::move(chosen_call);
    if (!chosen) co_return Err{std::move(chosen).error()};
    if (!*chosen) co_return raw_json_answer("null");
    path = std::move(**chosen);
  } else {
    std::optional<std::string> canonical;
    try {
      auto job = [sent = *args.path] { return resolved_path(sent); };
      auto resolve_call = runtime::run_blocking(std::move(job));
      canonical = co_await std::move(resolve_call);
    } catch (const runtime::BlockingTaskFailed&) {
      canonical.reset();
    }
    if (!canonical) co_return failure(storage::Refusal{studio::kSubtitleEmpty});
    auto claim_call = roots::recent_paths(*grants, *canonical);
    const bool granted = co_await std::move(claim_call);
    if (!granted) co_return failure(storage::Refusal{studio::kSubtitleNotAllowed});
    path = std::move(*canonical);
  }

  auto attach_call = studio::attach_own_subtitle(*catalogue, args.media_id, std::move(path),
                                                 std::move(args.languages), timing->clock);
  auto attached = co_await std::move(attach_call);
  if (!attached) co_return failure(std::move(attached).error());
  co_return json_answer(*attached);
}

}  // namespace

void add_attach_commands(CommandRegistry& registry) {
  registry.add_task("subtitle_attach", &subtitle_attach_command);
}

}  // namespace corvale::commands::studio_handlers
