/*
 * Binds two command names to coroutines that decode the JSON arguments, collect the managed
 * objects they need, await the work and encode the outcome. Both need the "catalogue" storage and
 * end early without it. Failures of the work itself pass through transcripts_command_error, so
 * both commands report them alike.
 */
#include "commands/transcripts/transcripts_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "jobs/analysis/spoken_line_search.h"
#include "commands/transcripts/transcript_export.h"
#include "commands/transcripts/transcripts_errors.h"
#include "commands/translation_revision.h"
#include "transcript/translation_rank.h"

namespace corvale::commands {
using jobs::prepare_line_search;
using jobs::search_lines_db;
using jobs::SpokenLineHit;
using jobs::SpokenLineSearch;

namespace {

struct SearchLinesArgs {
  std::string query;
  std::optional<uint32_t> limit;
};
CORVALE_JSON_RECORD(SearchLinesArgs, "SearchLinesArgs", CORVALE_FIELD(query), CORVALE_FIELD(limit));

struct ExportTranscriptArgs {
  int64_t media_id = 0;
  std::string format;
  std::vector<std::string> langs;
  int64_t offset_ms = 0;
};
// "mediaId" and "offsetMs" are the names callers send; the C++ fields can be renamed freely as
// long as these strings stay.
CORVALE_JSON_RECORD(ExportTranscriptArgs, "ExportTranscriptArgs",
                    CORVALE_FIELD(media_id).rename("mediaId"), CORVALE_FIELD(format),
                    CORVALE_FIELD(langs), CORVALE_FIELD(offset_ms).rename("offsetMs"));

// Gives null when the request carries no object table instead of ending the command, which leaves
// export_transcript to decide what a missing object means and when to report it.
template <class T>
std::shared_ptr<T> find_object(const CommandRequest& request) {
  return request.context.objects ? request.context.objects->find<T>() : nullptr;
}

asio::awaitable<CommandResult> search_lines_command(CommandRequest& request) {
  CO_TRY(const SearchLinesArgs args, decode_args<SearchLinesArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  std::optional<SpokenLineSearch> search = prepare_line_search(args.query, args.limit);
  // When no search can be prepared from the arguments, the answer is an empty list, not an error,
  // and the catalogue is not touched.
  if (!search) co_return raw_json_answer("[]");

  // The job owns the prepared search, and the connection is leased inside it, so the lease lasts
  // only as long as the query.
  auto read = [search = std::move(*search)](const std::shared_ptr<storage::ReadPool>& pool)
      -> Result<std::vector<SpokenLineHit>, storage::StorageError> {
    auto lease =
        TRY(storage::lease_read_connection(pool, "corvale::commands::analysis::search_lines"));
    return search_lines_db(lease.connection(), search);
  };
  auto hits_call = catalogue_task(*catalogue, std::move(read));
  auto hits = co_await std::move(hits_call);
  if (!hits) co_return command_error(transcripts_command_error(std::move(hits).error()));
  co_return json_answer(*hits);
}

asio::awaitable<CommandResult> export_transcript_command(CommandRequest& request) {
  CO_TRY(ExportTranscriptArgs args, decode_args<ExportTranscriptArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));

  // Only the storage is set here; the remaining members start from their defaults, so write_all
  // stays write_all_posix.
  ExportServices services{*catalogue};
  services.writers = find_object<TranscriptWriters>(request);
  services.dialogs = find_object<DialogProvider>(request);
  services.owner = request.webview;
  // Without a built-in revision machine_revision stays empty, and the export still goes ahead.
  if (auto pack = builtin_translation_revision(request))
    services.machine_revision = transcript::current_machine_translation_revision(*pack);
  // Filled by position: media_id, format, langs, offset_ms. The two integers are of the same type,
  // so swapping them would still compile.
  ExportRequest export_request{args.media_id, std::move(args.format), std::move(args.langs),
                               args.offset_ms};
  auto saved_call = export_transcript(std::move(export_request), std::move(services));
  auto saved = co_await std::move(saved_call);
  if (!saved) co_return command_error(transcripts_command_error(std::move(saved).error()));
  // A cancelled save arrives here as an empty optional and is answered as a success, not through
  // the error path above.
  co_return raw_json_answer(write_optional_text(*saved));
}

}  // namespace

void register_transcripts_commands(CommandRegistry& registry) {
  registry.add_task("search_lines", &search_lines_command);
  registry.add_task("export_transcript", &export_transcript_command);
}

}  // namespace corvale::commands
