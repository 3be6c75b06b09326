/*
 * Lets the interface pick a folder, write the catalogue into it and read one back. The three
 * handlers share no state of their own: they decode their arguments, fetch what they need from the
 * request's managed objects and answer either JSON or a command error. Export runs in two stages,
 * a catalogue read that collects the lists and a blocking job that writes them, so the lists are
 * passed from one to the other by move. Import hands the folder to one awaited task and publishes
 * the library progress after it succeeds.
 */
#include "commands/catalog_ext/exchange_commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/desktop_state.h"
#include "commands/dialogs.h"
#include "commands/error_text.h"
#include "exchange/exchange_export.h"
#include "exchange/exchange_import.h"
#include "exchange/import_task.h"
#include "json/json.h"
#include "runtime/blocking.h"
#include "text/unicode.h"

namespace corvale::commands {
namespace {

struct ChooseDirectoryArgs {
  std::optional<std::string> title;
};
CORVALE_JSON_RECORD(ChooseDirectoryArgs, "ChooseDirectoryArgs", CORVALE_FIELD(title));

struct ExportCatalogueArgs {
  std::string directory;
};
CORVALE_JSON_RECORD(ExportCatalogueArgs, "ExportCatalogueArgs", CORVALE_FIELD(directory));

struct ImportCatalogueArgs {
  std::string directory;
};
CORVALE_JSON_RECORD(ImportCatalogueArgs, "ImportCatalogueArgs", CORVALE_FIELD(directory));

// A folder that could not be written: the folder asked for and the
// system's words.
CommandResult write_failure(const std::string& directory, std::string_view cause) {
  return command_error(codes::EXCHANGE_WRITE, error_params({{"path", directory}, {"cause", cause}}));
}

// A folder that could not be imported: the folder asked for and the error
// text of the failure (the read's "<path>: <why>", or the catalogue's text
// around its code), which the interface reads as an error text itself.
CommandResult import_failure(const std::string& directory, std::string_view detail) {
  return command_error(codes::EXCHANGE_IMPORT,
                       error_params({{"path", directory}, {"detail", detail}}));
}

// Each call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> choose_directory_command(CommandRequest& request) {
  CO_TRY(ChooseDirectoryArgs args, decode_args<ChooseDirectoryArgs>(request));
  CO_TRY(auto provider, managed<DialogProvider>(request, "dialog"));
  DialogRequest dialog;
  dialog.kind = DialogKind::Folders;
  dialog.title = args.title ? std::move(*args.title) : std::string(kChooseDirectoryTitle);
  // With a single choice asked for, the code below reads just the first entry.
  dialog.multiple = false;
  dialog.owner = request.webview;
  auto answer_call = ask_dialog(provider, std::move(dialog));
  auto answer = co_await std::move(answer_call);
  // Two outcomes without a folder are kept apart: no answer at all is an error, while an answer
  // with no entries is a cancelled dialog and gives null.
  if (!answer) co_return command_error(dialog_closed_error());
  if (answer->entries.empty()) co_return raw_json_answer("null");
  const DialogEntry& chosen = answer->entries.front();
  if (!chosen.path) co_return command_error(not_local_path_error(chosen.uri));
  std::string text;
  // raw_json_answer sends the text as it stands, so the path has to be escaped into JSON first,
  // and made valid UTF-8 before that.
  json::append_escaped(text, utf8_lossy(*chosen.path));
  co_return raw_json_answer(std::move(text));
}

asio::awaitable<CommandResult> export_catalogue_command(CommandRequest& request) {
  CO_TRY(ExportCatalogueArgs args, decode_args<ExportCatalogueArgs>(request));
  // The trimmed view serves this test alone; "  " is refused, while " a" goes on with its leading
  // blank.
  if (text::trim_white_space(std::string_view(args.directory)).empty())
    co_return command_error(codes::EXPORT_FOLDER_REQUIRED);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read_call = storage::read_on_lease(*catalogue, exchange::kCollectLabel, [](sqlite3* db) {
    return exchange::collect_exchange(db);
  });
  auto lists = co_await std::move(read_call);
  if (!lists) co_return command_error(storage_command_error(std::move(lists).error(), std::nullopt));
  // The directory is copied because args.directory is needed again for the failure answer. The
  // lists are moved in and moved out again by the job, so the lambda must be mutable and can run
  // just once.
  auto job = [directory = args.directory, lists = std::move(lists).value()]() mutable {
    return exchange::write_exchange_folder(directory, std::move(lists));
  };
  // Declared outside the try block so that the two kinds of failure stay separate: a task that
  // throws ends in the catch as TASK_FAILED, while an error the writer returns is stored here and
  // answered below as EXCHANGE_WRITE.
  std::optional<Result<exchange::ExchangeCounts, std::string>> written;
  try {
    auto write_call = runtime::run_blocking(std::move(job));
    written.emplace(co_await std::move(write_call));
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return command_error(codes::TASK_FAILED, e.what());
  }
  // One dereference reaches the Result, two reach the counts inside it. The optional is filled at
  // this point, since the catch branch returns.
  if (!*written) co_return write_failure(args.directory, written->error());
  co_return raw_json_answer(exchange::exchange_counts_json(**written));
}

asio::awaitable<CommandResult> import_catalogue_command(CommandRequest& request) {
  CO_TRY(ImportCatalogueArgs args, decode_args<ImportCatalogueArgs>(request));
  if (text::trim_white_space(std::string_view(args.directory)).empty())
    co_return command_error(codes::IMPORT_FOLDER_REQUIRED);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  // Read and written chunk by chunk: the folder is never held whole.
  auto import_call = exchange::import_exchange_folder(*catalogue, args.directory);
  auto counts = co_await std::move(import_call);
  if (!counts) co_return import_failure(args.directory, counts.error());
  publish_library_progress(*progress);
  // Emptied before the counts are written, because the import answer carries "directory":"" where
  // the export answer names the folder.
  counts->directory.clear();
  co_return raw_json_answer(exchange::exchange_counts_json(*counts));
}

}  // namespace

void register_exchange_commands(CommandRegistry& registry) {
  registry.add_task("choose_directory", &choose_directory_command);
  registry.add_task("export_catalogue", &export_catalogue_command);
  registry.add_task("import_catalogue", &import_catalogue_command);
}

}  // namespace corvale::commands
