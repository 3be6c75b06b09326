/*
 * Queues and cancels generate jobs, reports on them and sweeps orphaned generated files. Handlers
 * that change the queue pass a small callback to catalogue_write, and the enqueuing ones notify
 * the generate runner once that write has succeeded. The near-duplicate commands share
 * read_similar_progress and one configuration digest, which ties the jobs they enqueue to the
 * progress they report. Status and sweep take their time from the managed clock through clock_of.
 * Storage errors from these calls leave through failure().
 */
#include "commands/catalog_ext/generate_commands.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalog_ext/catalog_ext_errors.h"
#include "commands/catalogue_task.h"
#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "jobs/generate/generate_options.h"
#include "jobs/generate/generate_queue.h"
#include "json/writer.h"
#include "services/generate/generated_assets.h"

namespace corvale::commands {
namespace {

using storage::StorageError;

// The limit itself is allowed: 10,000 ids pass and 10,001 are refused.
constexpr size_t kMaxMediaIds = 10'000;

CommandResult failure(StorageError error) {
  return command_error(catalog_ext_command_error(std::move(error)));
}

// The ids as a compact JSON array, or none for every medium; Err when the
// list is too long or holds an id below 1.
Result<std::optional<std::string>, CommandError> media_id_list(
    const std::optional<std::vector<int64_t>>& ids) {
  // No list and an empty list stay different: the first gives no text, meaning every medium, the
  // second gives "[]". The ids 3 and 7 give "[3,7]", with duplicates and order kept as sent.
  if (!ids) return std::optional<std::string>{};
  if (ids->size() > kMaxMediaIds) return Err{CommandError{codes::INVALID_IDS, {}}};
  std::string text = "[";
  for (size_t i = 0; i < ids->size(); ++i) {
    // Checked while the text is being built; a bad id drops the partial text, so no shortened list
    // can reach the queue.
    if ((*ids)[i] < 1) return Err{CommandError{codes::INVALID_IDS, {}}};
    if (i != 0) text += ',';
    text += std::to_string((*ids)[i]);
  }
  text += ']';
  return std::optional<std::string>(std::move(text));
}

asio::awaitable<CommandResult> enqueue_generate_command(CommandRequest& request) {
  // Options are read before the media ids, so a request with both wrong is answered with the
  // options error.
  auto options = jobs::read_generate_options(find_arg(request, "options"));
  if (!options) {
    co_return command_error(codes::INVALID_ARGS,
                            invalid_arg_text("options", request.name, options.error()));
  }
  CO_TRY(const std::optional<std::vector<int64_t>> ids,
         optional_arg<std::vector<int64_t>>(request, "mediaIds"));
  CO_TRY(std::optional<std::string> id_list, media_id_list(ids));
  // Works on a copy with both picture kinds switched off, so a request for covers alone asks for
  // no hash and ends at the zero answer below. The ids have been checked by then, which means a
  // bad list is refused even when there is nothing to enqueue.
  jobs::GenerateOptions stored = *options;
  stored.cover = false;
  stored.sprites = false;
  if (!stored.phash && !stored.oshash) co_return json_answer(int64_t{0});

  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  // The callback owns its id list and options, so it does not depend on this handler's locals
  // while the write is awaited.
  auto write_call = catalogue_write(
      *catalogue,
      [id_list = std::move(id_list), stored](sqlite3* db) -> Result<uint64_t, StorageError> {
        return jobs::write_generate_enqueue(db, id_list, stored, stored.overwrite, stored.retry);
      });
  auto inserted = co_await std::move(write_call);
  if (!inserted) co_return failure(std::move(inserted).error());
  // Must come after the awaited write and its error check: a runner woken earlier could look at
  // the queue before the new jobs are there.
  jobs::generate_wake().notify();
  co_return json_answer(static_cast<int64_t>(*inserted));
}

asio::awaitable<CommandResult> cancel_generate_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto cancel_call = catalogue_write(*catalogue, [](sqlite3* db) -> Result<uint64_t, StorageError> {
    return jobs::write_queued_generate_cancel(db);
  });
  auto cancelled = co_await std::move(cancel_call);
  if (!cancelled) co_return failure(std::move(cancelled).error());
  co_return json_answer(static_cast<int64_t>(*cancelled));
}

// Shared by prepare_similar and similar_progress so both answer from the same query. The storage
// is taken by value, which keeps it in the coroutine frame across the await.
asio::awaitable<Result<jobs::SimilarProgress, StorageError>> read_similar_progress(
    storage::Storage storage) {
  auto read_call = storage::read_on_lease(
      storage, jobs::kSimilarProgressLabel,
      [digest = jobs::generate_config_digest(jobs::kPhashOnlyOptions)](sqlite3* db) {
        return jobs::read_run_progress(db, digest);
      });
  co_return co_await std::move(read_call);
}

asio::awaitable<CommandResult> prepare_similar_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto write_call =
      catalogue_write(*catalogue,
                      [digest = jobs::generate_config_digest(jobs::kPhashOnlyOptions)](
                          sqlite3* db) -> Result<jobs::SimilarEnqueueCounts, StorageError> {
                        return jobs::write_similar_enqueue(db, digest);
                      });
  auto counts = co_await std::move(write_call);
  if (!counts) co_return failure(std::move(counts).error());
  // Either count is enough to wake the runner: 2 revived and 0 inserted notify it, 0 and 0 do not.
  if (counts->revived + counts->inserted > 0) jobs::generate_wake().notify();
  // The progress is read by a second call after the write, so the answer includes the jobs just
  // enqueued, and a failure here reports an error although the enqueue stays done.
  auto progress_call = read_similar_progress(*catalogue);
  auto progress = co_await std::move(progress_call);
  if (!progress) co_return failure(std::move(progress).error());
  co_return raw_json_answer(jobs::write_similar_progress(*progress));
}

asio::awaitable<CommandResult> similar_progress_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto progress_call = read_similar_progress(*catalogue);
  auto progress = co_await std::move(progress_call);
  if (!progress) co_return failure(std::move(progress).error());
  co_return raw_json_answer(jobs::write_similar_progress(*progress));
}

std::string write_generate_status(const services::GenerateStatus& status) {
  json::Writer w;
  w.begin_object();
  w.key("queued");
  w.write_i64(status.queued);
  w.key("running");
  w.write_i64(status.running);
  w.key("pending");
  w.write_i64(status.pending);
  w.key("done");
  w.write_i64(status.done);
  w.key("failed");
  w.write_i64(status.failed);
  w.key("uncovered");
  w.write_i64(status.uncovered);
  w.key("last_error");
  write_optional_text(w, status.last_error);
  w.end_object();
  return w.take();
}

// Falls back to the system clock when the context holds none, so callers need no null test of
// their own.
const Clock& clock_of(const ClockContext& timing) {
  return timing.clock ? *timing.clock : *system_clock();
}

asio::awaitable<CommandResult> generate_status_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  // The timestamp is taken once, when the call is built, and the status is judged against that
  // moment.
  auto read_call = services::generate_status(*catalogue, stamp_ms(clock_of(*timing)));
  auto status = co_await std::move(read_call);
  if (!status) co_return failure(std::move(status).error());
  co_return raw_json_answer(write_generate_status(*status));
}

// The files of the cache's generated folder are judged by their age on the
// wall clock of the desktop state.
std::chrono::system_clock::time_point wall_time(const Clock& clock) {
  // Milliseconds are cast explicitly to the system clock's own tick, which differs between
  // standard libraries. A clock value of 1500 becomes the time point 1.5 seconds after the epoch.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(clock.now_ms())));
}

asio::awaitable<CommandResult> sweep_generated_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  auto sweep_call = services::sweep_orphans(*catalogue, previews->preview_cache_dir,
                                            wall_time(clock_of(*timing)));
  // The result is a count of removed files, widened to the signed type that json_answer is given
  // throughout these handlers.
  auto removed = co_await std::move(sweep_call);
  if (!removed) co_return failure(std::move(removed).error());
  co_return json_answer(static_cast<int64_t>(*removed));
}

}  // namespace

void register_generate_commands(CommandRegistry& registry) {
  registry.add_task("enqueue_generate", &enqueue_generate_command);
  registry.add_task("cancel_generate", &cancel_generate_command);
  registry.add_task("prepare_similar", &prepare_similar_command);
  registry.add_task("similar_progress", &similar_progress_command);
  registry.add_task("generate_status", &generate_status_command);
  registry.add_task("sweep_generated", &sweep_generated_command);
}

}  // namespace corvale::commands
