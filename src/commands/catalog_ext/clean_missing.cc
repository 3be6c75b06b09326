/*
 * Runs the catalogue's missing-file sweep for one command call and answers its four counts as
 * JSON. The handler takes `remove` and two managed objects out of the request, then
 * run_clean_missing awaits the sweep and publishes the library progress after it has succeeded.
 * The report is turned into text by write_clean_missing_report, while a storage error is mapped to
 * a command error by the handler. The command can be called once register_clean_missing_command
 * has run.
 */
#include "commands/catalog_ext/clean_missing.h"

#include <optional>
#include <utility>

#include "commands/catalog_ext/catalog_ext_errors.h"
#include "commands/command_args.h"
#include "json/writer.h"

namespace corvale::commands {

// Each step is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<Result<CleanMissingReport, storage::StorageError>> run_clean_missing(
    storage::Storage storage, LibraryProgressPublisher progress, bool remove,
    CleanMissingTrace* trace) {
  auto sweep_call = catalog::sweep_missing_files(storage, remove, trace);
  auto report = co_await std::move(sweep_call);
  if (!report) co_return Err{std::move(report).error()};
  publish_library_progress(progress);
  co_return std::move(report).value();
}

std::string write_clean_missing_report(const CleanMissingReport& report) {
  json::Writer w;
  w.begin_object();
  w.key("checked");
  w.write_u64(report.checked);
  w.key("missing");
  w.write_u64(report.missing);
  w.key("restored");
  w.write_u64(report.restored);
  w.key("removed");
  w.write_u64(report.removed);
  w.end_object();
  return w.take();
}

namespace {

asio::awaitable<CommandResult> clean_missing_command(CommandRequest& request) {
  CO_TRY(const std::optional<bool> remove, optional_arg<bool>(request, "remove"));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  // An absent `remove` runs the sweep with false, so a caller must send true to ask for removal.
  // The trace keeps its null default here.
  auto pass_call = run_clean_missing(*catalogue, *progress, remove.value_or(false));
  auto report = co_await std::move(pass_call);
  if (!report) co_return command_error(catalog_ext_command_error(std::move(report).error()));
  co_return raw_json_answer(write_clean_missing_report(*report));
}

}  // namespace

void register_clean_missing_command(CommandRegistry& registry) {
  registry.add_task("clean_missing", &clean_missing_command);
}

}  // namespace corvale::commands
