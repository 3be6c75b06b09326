#include "commands/analysis/analysis_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "commands/analysis/analysis_errors.h"
#include "jobs/media_queue/analysis_failures.h"
#include "commands/analysis/analysis_services.h"
#include "commands/analysis/failed_analysis_retry.h"
#include "jobs/media_queue/transcript_progress.h"
#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"

namespace corvale::commands {
using jobs::analysis_failures_db;
using jobs::transcript_progress_db;

namespace {

struct RetryArgs {
  std::optional<int64_t> media_id;
};
CORVALE_JSON_RECORD(RetryArgs, "RetryArgs", CORVALE_FIELD(media_id).rename("mediaId"));

AnalysisServices services_of(const CommandRequest& request) {
  if (request.context.objects) {
    if (auto found = request.context.objects->find<AnalysisServices>()) return *found;
  }
  return {};
}

// A read of `read(pool, digest)` with the digest taken now.
template <class Read>
asio::awaitable<CommandResult> digest_read(CommandRequest& request, Read read) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto digest = current_digest(services_of(request));
  auto job = [read, digest = std::move(digest)](const std::shared_ptr<storage::ReadPool>& pool) {
    return read(pool, digest);
  };
  auto call = catalogue_task(*catalogue, std::move(job));
  auto answer = co_await std::move(call);
  if (!answer) co_return command_error(analysis_command_error(std::move(answer).error()));
  co_return json_answer(*answer);
}

asio::awaitable<CommandResult> analysis_failures_command(CommandRequest& request) {
  co_return co_await digest_read(request, &analysis_failures_db);
}

asio::awaitable<CommandResult> transcript_progress_command(CommandRequest& request) {
  co_return co_await digest_read(request, &transcript_progress_db);
}

asio::awaitable<CommandResult> retry_failed_analysis_command(CommandRequest& request) {
  CO_TRY(RetryArgs args, decode_args<RetryArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto call = retry_failed_analysis(*catalogue, *progress, args.media_id, services_of(request));
  auto requeued = co_await std::move(call);
  if (!requeued) co_return command_error(analysis_command_error(std::move(requeued).error()));
  co_return json_answer(*requeued);
}

}  // namespace

void register_analysis_commands(CommandRegistry& registry) {
  registry.add_task("analysis_failures", &analysis_failures_command);
  registry.add_task("transcript_progress", &transcript_progress_command);
  registry.add_task("retry_failed_analysis", &retry_failed_analysis_command);
}

}  // namespace corvale::commands
