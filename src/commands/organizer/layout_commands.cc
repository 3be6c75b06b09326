/*
 * Answers the folder-layout commands and runs the crash recovery at set-up. A plan, read, apply or
 * undo is handed to organize::layout, and the batch view or history that comes back is written as
 * JSON; a storage error goes through organizer_failure instead. Planning, applying and undoing
 * first ask scan_state_is_running, and the last two share layout_run_command, which also takes the
 * layout gate. Recovery has no request to answer, so it blocks its caller on a future and reports
 * problems as task failures.
 */
#include "commands/organizer/layout_commands.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <future>
#include <memory>
#include <utility>

#include "commands/command_args.h"
#include "commands/organizer/organizer_frame.h"
#include "organize/layout/layout_plan.h"
#include "organize/layout_run/layout_run.h"
#include "runtime/runtime.h"

namespace corvale::commands {
namespace {

namespace layout = organize::layout;

// The text member cannot be called template, a C++ keyword, hence the rename. The command keeps
// this record non-const so that both members can be moved into the plan.
struct PlanArgs {
  std::vector<int64_t> work_ids;
  std::string template_text;
};
CORVALE_JSON_RECORD(PlanArgs, "PlanArgs", CORVALE_FIELD(work_ids).rename("workIds"),
                    CORVALE_FIELD(template_text).rename("template"));

// Shared by organize_batch, organize_apply and organize_undo, so a change to its key changes the
// requests of all three.
struct BatchArgs {
  int64_t batch_id = 0;
};
CORVALE_JSON_RECORD(BatchArgs, "BatchArgs", CORVALE_FIELD(batch_id).rename("batchId"));

CommandResult organize_presets_command(CommandRequest&) {
  json::Writer w;
  w.begin_array();
  for (const std::string_view preset : kLayoutPresets) w.write_string(preset);
  w.end_array();
  return raw_json_answer(w.take());
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> organize_plan_command(CommandRequest& request) {
  CO_TRY(PlanArgs args, decode_args<PlanArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  if (scan_state_is_running(*progress)) co_return organizer_failure(coded(kScanRunning));
  auto plan =
      layout::plan_layout(*catalogue, std::move(args.work_ids), std::move(args.template_text));
  auto view = co_await std::move(plan);
  if (!view) co_return organizer_failure(std::move(view).error());
  co_return raw_json_answer(batch_view_json(*view));
}

asio::awaitable<CommandResult> organize_batches_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = layout::batches(*catalogue);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(batch_history_json(*rows));
}

asio::awaitable<CommandResult> organize_batch_command(CommandRequest& request) {
  CO_TRY(const BatchArgs args, decode_args<BatchArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = layout::batch(*catalogue, args.batch_id);
  auto view = co_await std::move(read);
  if (!view) co_return organizer_failure(std::move(view).error());
  co_return raw_json_answer(batch_view_json(*view));
}

// organize_apply and organize_undo: the scan test, then the run under the
// layout gate (a second run, or a root scan, waits for this one), then one
// progress publication and the view.
asio::awaitable<CommandResult> layout_run_command(CommandRequest& request, bool forward) {
  CO_TRY(const BatchArgs args, decode_args<BatchArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  CO_TRY(auto runs, managed<layout::LayoutRuns>(request, "layout runs"));
  if (scan_state_is_running(*progress)) co_return organizer_failure(coded(kScanRunning));
  // The gate is copied into the coroutine frame and declared before the permit, so that on any
  // exit, an exception included, the permit is destroyed while the semaphore still exists. With a
  // null gate the run goes ahead without a permit.
  const std::shared_ptr<runtime::AsyncSemaphore> gate = runs->layout_gate;
  std::optional<runtime::SemaphorePermit> held;
  if (gate) held.emplace(co_await gate->acquire());
  layout::RunOptions options;
  options.marker_folder = runs->layout_markers;
  auto run = forward ? layout::apply(*catalogue, args.batch_id, std::move(options))
                     : layout::undo(*catalogue, args.batch_id, std::move(options));
  auto view = co_await std::move(run);
  // Released here and not at the end of the coroutine, so that a waiting run does not also wait
  // for the publication and the JSON. Standing before the failure test, it covers failed runs too.
  held.reset();
  if (!view) co_return organizer_failure(std::move(view).error());
  publish_library_progress(*progress);
  co_return raw_json_answer(batch_view_json(*view));
}

asio::awaitable<CommandResult> organize_apply_command(CommandRequest& request) {
  auto run = layout_run_command(request, true);
  co_return co_await std::move(run);
}

asio::awaitable<CommandResult> organize_undo_command(CommandRequest& request) {
  auto run = layout_run_command(request, false);
  co_return co_await std::move(run);
}

}  // namespace

bool scan_state_is_running(const LibraryProgressPublisher& publisher) {
  auto progress = read_scan_progress(publisher);
  if (!progress) return true;
  // The status alone does not decide: with a status other than Running but pending at 2, or with
  // an intake present, the answer is still true. Only a non-running status, zero pending and no
  // intake together give false.
  return progress->status == records::LibraryStatus::Running || progress->pending != 0 ||
         progress->intake.has_value();
}

// Writes one complete object into the caller's writer without taking its text, so it can be nested
// in a larger document; batch_view_json is the standalone form. Here "moves" is an array, whereas
// batch_history_json uses the same key for a number.
void write_batch_view(json::Writer& w, const layout::BatchView& view) {
  w.begin_object();
  w.key("batch_id");
  w.write_i64(view.batch_id);
  w.key("template");
  w.write_string(view.template_text);
  w.key("state");
  w.write_string(view.state);
  w.key("moves");
  w.begin_array();
  for (const layout::BatchMove& m : view.moves) {
    w.begin_object();
    w.key("seq");
    w.write_i64(m.seq);
    w.key("kind");
    w.write_string(m.kind);
    w.key("work_id");
    w.write_i64(m.work_id);
    w.key("title");
    w.write_string(m.title);
    w.key("from");
    w.write_string(m.from);
    w.key("to");
    w.write_string(m.to);
    w.key("state");
    w.write_string(m.state);
    // The key is written for each move, whether or not it has an error text.
    w.key("error");
    write_optional_text(w, m.error);
    w.end_object();
  }
  w.end_array();
  w.key("skipped");
  records::write_skipped(w, view.skipped);
  // Folder works the batch left split over several folders; the key is
  // there only when there is one.
  if (!view.split.empty()) {
    w.key("split");
    records::write_skipped(w, view.split);
  }
  w.end_object();
}

std::string batch_view_json(const layout::BatchView& view) {
  json::Writer w;
  write_batch_view(w, view);
  return w.take();
}

std::string batch_history_json(const std::vector<layout::BatchSummary>& rows) {
  json::Writer w;
  w.begin_array();
  for (const layout::BatchSummary& s : rows) {
    w.begin_object();
    w.key("batch_id");
    w.write_i64(s.batch_id);
    w.key("created_ms");
    w.write_i64(s.created_ms);
    w.key("template");
    w.write_string(s.template_text);
    w.key("state");
    w.write_string(s.state);
    w.key("moves");
    w.write_i64(s.moves);
    w.key("done");
    w.write_i64(s.done);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// The calling thread waits for a coroutine on the task executor, so this must not be called from a
// thread which that executor needs to make progress: the wait might then never end.
void recover_layout_runs_at_setup(const storage::Storage& storage,
                                  const std::filesystem::path& marker_folder) {
  using Outcome = Result<layout::RecoveryReport, storage::StorageError>;
  auto done = std::make_shared<std::promise<Outcome>>();
  auto outcome = done->get_future();
  // Captures nothing: storage, folder and promise are by-value parameters, which live in the
  // coroutine frame and so stay valid after the lambda object is gone.
  auto body = [](storage::Storage s, std::filesystem::path folder,
                 std::shared_ptr<std::promise<Outcome>> out) -> asio::awaitable<void> {
    layout::RunOptions options;
    options.marker_folder = std::move(folder);
    // The coroutine is detached and the caller's own share keeps the promise alive, so an
    // exception that escaped here would leave outcome.get() waiting for ever, without even a
    // broken promise to end it.
    try {
      auto recover = layout::recover_layout_runs(std::move(s), std::move(options));
      auto report = co_await std::move(recover);
      out->set_value(std::move(report));
    } catch (...) {
      out->set_value(Err{storage::StorageError{
          storage::BlockingTask{runtime::describe_current_exception()}}});
    }
  };
  asio::co_spawn(runtime::task_executor(), body(storage, marker_folder, done), asio::detached);
  const Outcome report = outcome.get();
  constexpr std::string_view label = "recover_layout_runs";
  if (!report) {
    runtime::report_task_failure(label, storage::to_string(report.error()));
    return;
  }
  // A report that succeeded can still hold leftovers. An entry for op 7 is reported as "layout op
  // 7 kept for later: " followed by its reason.
  for (const auto& [op, why] : report->kept)
    runtime::report_task_failure(label, "layout op " + std::to_string(op) + " kept for later: " + why);
  for (const std::string& name : report->unreadable)
    runtime::report_task_failure(label, "unreadable marker left in place: " + name);
}

void register_layout_commands(CommandRegistry& registry) {
  // The one handler that returns a plain CommandResult and not an awaitable, hence add_immediate;
  // the five others are coroutines and go through add_task.
  registry.add_immediate("organize_presets", &organize_presets_command);
  registry.add_task("organize_plan", &organize_plan_command);
  registry.add_task("organize_batches", &organize_batches_command);
  registry.add_task("organize_batch", &organize_batch_command);
  registry.add_task("organize_apply", &organize_apply_command);
  registry.add_task("organize_undo", &organize_undo_command);
}

}  // namespace corvale::commands
