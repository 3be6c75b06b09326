// The interface commands list_works, list_tracks, list_track_ids and
// list_transcript: arguments, the refusals that come before any read, one
// catalogue task each, and the JSON answer.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sidecar/sidecar_files.h"
#include "commands/browse/browse_commands.h"
#include "commands/browse/browse_errors.h"
#include "commands/browse/browse_services.h"
#include "commands/browse/works_read_ahead.h"
#include "catalog/tracks.h"
#include "jobs/analysis/transcript_list.h"
#include "catalog/works_list.h"
#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/media_args.h"
#include "commands/translation_revision.h"
#include "records/media_filter.h"
#include "transcript/translation_rank.h"

namespace corvale::commands {
using catalog::check_works_bounds;
using catalog::kWorksOffsetMax;
using catalog::kWorksPageMax;
using catalog::WorksPage;
using catalog::write_works_page;
using catalog::check_track_limit;
using catalog::check_track_work;
using catalog::list_track_id_rows;
using catalog::list_track_rows;
using jobs::list_transcript_page;
using jobs::prepare_transcript_query;
using jobs::primary_file_path;
using jobs::TranscriptArgs;
using jobs::TranscriptCueBuilder;
using jobs::TranscriptPage;
using jobs::TranscriptQuery;
using jobs::whole_line_cue;
using jobs::write_transcript_page;

using catalog::NearDuplicateGrouper;
using catalog::NearDuplicateService;

}  // namespace corvale::commands

// The arguments of list_transcript (the record is the transcript listing's;
// its wire form is the command's, so it is written here, in the record's
// namespace).
namespace corvale::jobs {
CORVALE_JSON_RECORD(TranscriptArgs, "TranscriptArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(cursor), CORVALE_FIELD(query), CORVALE_FIELD(limit),
                    CORVALE_FIELD(targets).or_default());
}  // namespace corvale::jobs

namespace corvale::commands {

namespace {

struct ListWorksArgs {
  records::MediaFilter filter;
  uint64_t offset = 0;
  uint32_t limit = 0;
};
CORVALE_JSON_RECORD(ListWorksArgs, "ListWorksArgs", CORVALE_FIELD(filter), CORVALE_FIELD(offset),
                    CORVALE_FIELD(limit));

struct ListTracksArgs {
  int64_t work_id = 0;
  std::optional<int64_t> after_id;
  uint32_t limit = 0;
};
CORVALE_JSON_RECORD(ListTracksArgs, "ListTracksArgs", CORVALE_FIELD(work_id).rename("workId"),
                    CORVALE_FIELD(after_id).rename("afterId"), CORVALE_FIELD(limit));

struct ListTrackIdsArgs {
  int64_t work_id = 0;
  std::optional<int64_t> media_id;  // the track being played: its variant only
};
CORVALE_JSON_RECORD(ListTrackIdsArgs, "ListTrackIdsArgs", CORVALE_FIELD(work_id).rename("workId"),
                    CORVALE_FIELD(media_id).rename("mediaId"));

// Each catalogue job is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

using storage::ReadPool;
using storage::StorageError;

BrowseServices services_of(const CommandRequest& request) {
  if (request.context.objects) {
    if (auto found = request.context.objects->find<BrowseServices>()) return *found;
  }
  return {};
}

CommandResult storage_failure(StorageError error) {
  return command_error(browse_command_error(std::move(error)));
}

asio::awaitable<CommandResult> list_works_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const ListWorksArgs args, decode_args<ListWorksArgs>(request));

  BrowseServices services = resolved_browse_services(request.context.objects.get());
  // Offsets beyond the signed range are out of bounds like any above the cap.
  const int64_t first = args.offset > static_cast<uint64_t>(kWorksOffsetMax)
                            ? kWorksOffsetMax + 1
                            : static_cast<int64_t>(args.offset);
  storage::Storage storage = *catalogue;
  // Grouping writes through the writer and the listing takes its own lease,
  // both from this one blocking task. The start's read ahead of the same
  // list, when it is running, is waited for: the list is then kept.
  auto job = [storage, services, objects = request.context.objects, filter = args.filter, first,
              limit = args.limit](
                 const std::shared_ptr<ReadPool>&) -> Result<WorksPage, StorageError> {
    wait_for_works_read_ahead(objects.get(), filter);
    return run_list_works(storage, services, filter, first, limit);
  };
  auto page = co_await catalogue_task(*catalogue, std::move(job));
  if (!page) co_return storage_failure(std::move(page).error());
  co_return raw_json_answer(write_works_page(*page));
}

asio::awaitable<CommandResult> list_tracks_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const ListTracksArgs args, decode_args<ListTracksArgs>(request));
  if (auto checked = check_track_limit(args.limit); !checked)
    co_return storage_failure(std::move(checked).error());

  auto job = [work_id = args.work_id, after_id = args.after_id,
              limit = args.limit](const std::shared_ptr<ReadPool>& pool)
      -> Result<std::vector<records::MediaRow>, StorageError> {
    auto lease =
        TRY(storage::lease_read_connection(pool, "corvale::commands::catalog::list_tracks_db"));
    return list_track_rows(lease.connection(), work_id, after_id, limit);
  };
  auto rows = co_await catalogue_task(*catalogue, std::move(job));
  if (!rows) co_return storage_failure(std::move(rows).error());
  json::Writer w;
  records::write_media_rows(w, *rows);
  co_return raw_json_answer(w.take());
}

asio::awaitable<CommandResult> list_track_ids_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const ListTrackIdsArgs args, decode_args<ListTrackIdsArgs>(request));
  if (auto checked = check_track_work(args.work_id); !checked)
    co_return storage_failure(std::move(checked).error());

  auto job =
      [work_id = args.work_id, playing = args.media_id](
          const std::shared_ptr<ReadPool>& pool) -> Result<std::vector<int64_t>, StorageError> {
    auto lease =
        TRY(storage::lease_read_connection(pool, "corvale::commands::catalog::list_track_ids"));
    return list_track_id_rows(lease.connection(), work_id, playing);
  };
  auto ids = co_await catalogue_task(*catalogue, std::move(job));
  if (!ids) co_return storage_failure(std::move(ids).error());
  co_return raw_json_answer(write_id_list(*ids));
}

asio::awaitable<CommandResult> list_transcript_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const TranscriptArgs args, decode_args<TranscriptArgs>(request));

  BrowseServices services = services_of(request);
  std::optional<std::string> revision;
  if (auto pack = builtin_translation_revision(request))
    revision = transcript::current_machine_translation_revision(*pack);
  auto prepared = prepare_transcript_query(args, std::move(revision));
  if (!prepared) co_return storage_failure(std::move(prepared).error());
  TranscriptCueBuilder cues =
      services.transcript_cues ? services.transcript_cues : TranscriptCueBuilder(whole_line_cue);

  TranscriptQuery query_value = std::move(prepared).value();
  auto job = [q = std::move(query_value), cues = std::move(cues)](
                 const std::shared_ptr<ReadPool>& pool) -> Result<TranscriptPage, StorageError> {
    TranscriptPage page;
    std::optional<std::string> path;
    {
      auto lease = TRY(
          storage::lease_read_connection(pool, "corvale::commands::catalog::list_transcript_db"));
      page = TRY(list_transcript_page(lease.connection(), q, cues));
      if (page.items.empty() && !q.cursor && !q.search)
        path = TRY(primary_file_path(lease.connection(), q.media_id));
    }
    // The folder is looked at after the lease is given back.
    // A file the parser refuses is not read when subtitles are made either.
    if (path) {
      auto found = audio::read_sidecar_subtitles(*path);
      page.subtitle_files = found.ok() && found->has_value();
    }
    return page;
  };
  auto page = co_await catalogue_task(*catalogue, std::move(job));
  if (!page) co_return storage_failure(std::move(page).error());
  co_return raw_json_answer(write_transcript_page(*page));
}

}  // namespace

void register_browse_commands(CommandRegistry& registry) {
  registry.add_task("list_works", &list_works_command);
  registry.add_task("list_tracks", &list_tracks_command);
  registry.add_task("list_track_ids", &list_track_ids_command);
  registry.add_task("list_transcript", &list_transcript_command);
}

}  // namespace corvale::commands
