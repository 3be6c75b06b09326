// studio_import_tsv: an edited TSV table, picked by the user, read back
// into a project's edits.
#include <string>
#include <utility>

#include "base/capped_file.h"
#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "runtime/blocking.h"
#include "studio/studio_codes.h"
#include "studio/tsv_import.h"

namespace corvale::commands::studio_handlers {
namespace {

// A table of this size is far beyond any project; the bound keeps a wrong
// pick (a disk image, a video) from being read whole.
constexpr size_t kTsvFileLimit = size_t{64} << 20;

struct ImportTsvArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(ImportTsvArgs, "ImportTsvArgs", CORVALE_FIELD(project_id).rename("projectId"));

// The file's bytes, at most kTsvFileLimit + 1 of them.
Result<std::string, storage::StorageError> read_tsv_file(const std::string& path) {
  auto bytes = read_file_capped(path, kTsvFileLimit + 1);
  if (!bytes) {
    const std::error_code code = bytes.error().code;
    return Err{storage::StorageError{storage::Io{code.message(), code.value()}}};
  }
  return std::move(bytes).value();
}

asio::awaitable<CommandResult> studio_import_tsv_command(CommandRequest& request) {
  CO_TRY(ImportTsvArgs args, decode_args<ImportTsvArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto chosen_call = choose_one_file(request, DialogFilter{"TSV", {"tsv", "txt"}});
  auto chosen = co_await std::move(chosen_call);
  if (!chosen) co_return Err{std::move(chosen).error()};
  if (!*chosen) co_return raw_json_answer("null");

  auto job = [path = **chosen] { return read_tsv_file(path); };
  std::optional<Result<std::string, storage::StorageError>> bytes;
  try {
    auto read_call = runtime::run_blocking(std::move(job));
    bytes = co_await std::move(read_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    bytes.emplace(Err{storage::StorageError{storage::BlockingTask{e.what()}}});
  }
  if (!*bytes) co_return failure(std::move(*bytes).error());
  if ((*bytes)->size() > kTsvFileLimit) co_return failure(storage::Refusal{studio::kTsvTooLarge});

  auto import_call =
      studio::import_tsv(*catalogue, args.project_id, std::move(**bytes), timing->clock);
  auto counts = co_await std::move(import_call);
  if (!counts) co_return failure(std::move(counts).error());
  co_return raw_json_answer("[" + std::to_string(counts->imported) + "," +
                            std::to_string(counts->skipped) + "]");
}

}  // namespace

void add_tsv_import_commands(CommandRegistry& registry) {
  registry.add_task("studio_import_tsv", &studio_import_tsv_command);
}

}  // namespace corvale::commands::studio_handlers
