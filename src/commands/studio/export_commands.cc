// studio_export and the folder picker it asks first.
#include <optional>
#include <string>
#include <utility>

#include "commands/command_args.h"
#include "commands/dialogs.h"
#include "commands/studio/studio_handlers.h"
#include "runtime/blocking.h"
#include "studio/export_files.h"
#include "studio/lines.h"
#include "studio/projects.h"
#include "studio/qa.h"
#include "studio/studio_codes.h"

namespace corvale::commands::studio_handlers {
namespace {

constexpr std::string_view kExportTitle = "Export subtitles";

struct ExportArgs {
  int64_t project_id = 0;
  std::string format;
  std::optional<bool> bilingual;
};
CORVALE_JSON_RECORD(ExportArgs, "ExportArgs", CORVALE_FIELD(project_id).rename("projectId"),
                    CORVALE_FIELD(format), CORVALE_FIELD(bilingual));

CommandResult coded(std::string_view code) { return failure(storage::Refusal{code}); }

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<CommandResult> studio_export_command(CommandRequest& request) {
  CO_TRY(ExportArgs args, decode_args<ExportArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));

  auto folder_call = choose_export_folder(request, std::string(kExportTitle));
  auto folder = co_await std::move(folder_call);
  if (!folder) co_return Err{std::move(folder).error()};
  if (!*folder) co_return raw_json_answer("null");
  // The format is checked only once a folder was chosen.
  if (!studio::is_export_format(args.format)) co_return coded(studio::kExportFormat);

  const storage::Storage storage = *catalogue;
  auto summary_call = studio::project_summary(storage, args.project_id);
  auto summary = co_await std::move(summary_call);
  if (!summary) co_return failure(std::move(summary).error());
  auto lines_call = studio::lines(storage, args.project_id);
  auto lines = co_await std::move(lines_call);
  if (!lines) co_return failure(std::move(lines).error());
  if (lines->empty()) co_return coded(studio::kExportEmpty);
  // Findings are only counted: they never stop an export.
  auto qa_call = studio::run_project_qa(storage, args.project_id);
  auto issues = co_await std::move(qa_call);
  if (!issues) co_return failure(std::move(issues).error());

  studio::ExportInput input{.folder = std::move(**folder),
                            .format = args.format,
                            .lines = std::move(*lines),
                            .work_title = summary->work_title,
                            .language = summary->target_lang,
                            .issues = issues->size(),
                            .bilingual = args.bilingual.value_or(false)};
  auto job = [input = std::move(input)] { return studio::export_studio_files(input); };
  std::optional<Result<studio::StudioExportResult, storage::StorageError>> written;
  try {
    auto write_call = runtime::run_blocking(std::move(job));
    written = co_await std::move(write_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    written.emplace(Err{storage::StorageError{storage::BlockingTask{e.what()}}});
  }
  if (!*written) co_return failure(std::move(*written).error());
  co_return json_answer(**written);
}

}  // namespace

namespace {

// Shows `dialog` for one local item, owned by the calling window.
asio::awaitable<Result<std::optional<std::string>, CommandError>> choose_one(
    CommandRequest& request, DialogRequest dialog) {
  CO_TRY(auto provider, managed<DialogProvider>(request, "dialog"));
  dialog.multiple = false;
  dialog.owner = request.webview;
  auto answer_call = ask_dialog(provider, std::move(dialog));
  auto answer = co_await std::move(answer_call);
  if (!answer) co_return Err{dialog_closed_error()};
  if (answer->entries.empty()) co_return std::optional<std::string>();
  const DialogEntry& chosen = answer->entries.front();
  if (!chosen.path) co_return Err{not_local_path_error(chosen.uri)};
  co_return std::optional<std::string>(*chosen.path);
}

}  // namespace

asio::awaitable<Result<std::optional<std::string>, CommandError>> choose_export_folder(
    CommandRequest& request, std::string title) {
  DialogRequest dialog;
  dialog.kind = DialogKind::Folders;
  dialog.title = std::move(title);
  auto call = choose_one(request, std::move(dialog));
  co_return co_await std::move(call);
}

asio::awaitable<Result<std::optional<std::string>, CommandError>> choose_one_file(
    CommandRequest& request, DialogFilter filter) {
  DialogRequest dialog;
  dialog.kind = DialogKind::Files;
  dialog.filters.push_back(std::move(filter));
  auto call = choose_one(request, std::move(dialog));
  co_return co_await std::move(call);
}

void add_export_commands(CommandRegistry& registry) {
  registry.add_task("studio_export", &studio_export_command);
}

}  // namespace corvale::commands::studio_handlers
