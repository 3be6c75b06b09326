// The browsing commands of the media viewer and lists: list_media,
// seek_media, get_media and adjacent_media. Each reads its arguments, runs
// the checks that need no catalogue, then its catalogue reads as blocking
// tasks on leases of their own, and answers JSON or the command error text
// of storage_error_code.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "catalog/near_duplicates.h"
#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "catalog/adjacent_media.h"
#include "commands/media/media_commands.h"
#include "catalog/media_detail.h"
#include "commands/media/media_errors.h"
#include "catalog/media_list.h"
#include "commands/media_args.h"
#include "json/writer.h"
#include "records/browse_rows.h"
#include "records/media_filter.h"

namespace corvale::commands {
using catalog::adjacent_media;
using catalog::check_direction;
using catalog::check_page_limit;
using catalog::find_seek_cursor;
using catalog::kMaxPageLimit;
using catalog::list_media_db;
using catalog::list_state;
using catalog::media_list_filter;
using catalog::MediaPage;
using catalog::read_adjacent_media;
using catalog::read_media_page;
using catalog::seek_filter;
using catalog::seek_media;
using catalog::seek_media_db;
using catalog::semantic_seek_cursor;
using catalog::step_in_list;
using catalog::write_media_page;
using catalog::get_media_db;
using catalog::MediaDetail;
using catalog::read_media_detail;
using catalog::write_media_detail;

using catalog::build_media_filter_sql;
using catalog::DuplicateSets;
using catalog::FilterSql;
using catalog::NearDuplicateGrouper;
using catalog::NearDuplicateService;
using catalog::read_duplicate_sets;
namespace {

using records::Cursor;
using records::MediaFilter;
using storage::ReadPool;
using storage::StorageError;

CommandResult storage_failure(StorageError error) {
  return command_error(media_command_error(std::move(error)));
}

struct ListMediaArgs {
  MediaFilter filter;
  std::optional<Cursor> cursor;
  uint32_t limit = 0;
};
CORVALE_JSON_RECORD(ListMediaArgs, "ListMediaArgs", CORVALE_FIELD(filter), CORVALE_FIELD(cursor),
                    CORVALE_FIELD(limit));

struct SeekMediaArgs {
  MediaFilter filter;
  Cursor snapshot;
  uint64_t index = 0;
};
CORVALE_JSON_RECORD(SeekMediaArgs, "SeekMediaArgs", CORVALE_FIELD(filter), CORVALE_FIELD(snapshot),
                    CORVALE_FIELD(index));

struct GetMediaArgs {
  int64_t media_id = 0;
};
CORVALE_JSON_RECORD(GetMediaArgs, "GetMediaArgs", CORVALE_FIELD(media_id).rename("mediaId"));

struct AdjacentMediaArgs {
  MediaFilter filter;
  int64_t media_id = 0;
  int32_t delta = 0;
};
CORVALE_JSON_RECORD(AdjacentMediaArgs, "AdjacentMediaArgs", CORVALE_FIELD(filter),
                    CORVALE_FIELD(media_id).rename("mediaId"), CORVALE_FIELD(delta));

NearDuplicateGrouper grouper_of(const CommandRequest& request) {
  if (!request.context.objects) return {};
  auto service = request.context.objects->find<NearDuplicateService>();
  return service ? service->grouper : NearDuplicateGrouper{};
}

// The catalogue reads of the commands, each a blocking task on a lease of
// its own. Each closure is built here, outside the command coroutine, and
// owns copies of everything it reads: nothing it touches lives in the
// coroutine's frame.
//
// The duplicates preparation; call only for a filter with `duplicates`.
auto read_dups(const storage::Storage& storage, const MediaFilter& filter,
               const NearDuplicateGrouper& grouper) {
  return catalogue_task(
      storage,
      [storage, filter,
       grouper](const std::shared_ptr<ReadPool>& pool) -> Result<DuplicateSets, StorageError> {
        auto lease = TRY(storage::lease_read_connection(
            pool, "corvale::catalog_ext::dedupe::near_duplicate_groups"));
        return read_duplicate_sets(storage, lease.connection(), filter, grouper);
      });
}

auto read_page(const storage::Storage& storage, const MediaFilter& filter, const FilterSql& sql,
               const DuplicateSets& dups, const std::optional<Cursor>& cursor, uint32_t limit) {
  return catalogue_task(
      storage,
      [filter, sql, dups, cursor, limit, token = list_state(storage, sql.listing_watches)](
          const std::shared_ptr<ReadPool>& pool) -> Result<MediaPage, StorageError> {
        auto lease =
            TRY(storage::lease_read_connection(pool, "corvale::commands::catalog::list_media_db"));
        return read_media_page(lease.connection(), filter, sql, dups, cursor, limit, token);
      });
}

auto read_seek(const storage::Storage& storage, const FilterSql& sql, const Cursor& snapshot,
               uint64_t index) {
  return catalogue_task(
      storage,
      [sql, snapshot, index, token = list_state(storage, sql.listing_watches)](
          const std::shared_ptr<ReadPool>& pool) -> Result<Cursor, StorageError> {
        auto lease =
            TRY(storage::lease_read_connection(pool, "corvale::commands::catalog::seek_media_db"));
        return find_seek_cursor(lease.connection(), sql, snapshot, index, token);
      });
}

auto read_adjacent(const storage::Storage& storage, const FilterSql& sql, int64_t id,
                   int32_t delta) {
  return catalogue_task(storage,
                        [sql, id, delta](const std::shared_ptr<ReadPool>& pool)
                            -> Result<std::optional<records::MediaRow>, StorageError> {
                          auto lease = TRY(storage::lease_read_connection(
                              pool, "corvale::commands::catalog::adjacent_media"));
                          return read_adjacent_media(lease.connection(), sql, id, delta);
                        });
}

auto read_detail(const storage::Storage& storage, int64_t id) {
  return catalogue_task(
      storage, [id](const std::shared_ptr<ReadPool>& pool) -> Result<MediaDetail, StorageError> {
        auto lease =
            TRY(storage::lease_read_connection(pool, "corvale::commands::catalog::get_media_db"));
        return read_media_detail(lease.connection(), id);
      });
}

asio::awaitable<CommandResult> list_media_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const ListMediaArgs args, decode_args<ListMediaArgs>(request));
  const MediaFilter* filter = &args.filter;
  const std::optional<Cursor>* cursor = &args.cursor;
  const uint32_t* limit = &args.limit;
  const storage::Storage storage = *catalogue;

  if (auto ok = check_page_limit(*limit); !ok) co_return storage_failure(std::move(ok).error());
  const NearDuplicateGrouper grouper = grouper_of(request);
  Result<DuplicateSets, StorageError> dups = DuplicateSets{};
  if (filter->duplicates) dups = co_await read_dups(storage, *filter, grouper);
  if (!dups) co_return storage_failure(std::move(dups).error());
  auto sql = media_list_filter(*filter, *dups, *cursor);
  if (!sql) co_return storage_failure(std::move(sql).error());
  auto page = co_await read_page(storage, *filter, *sql, *dups, *cursor, *limit);
  if (!page) co_return storage_failure(std::move(page).error());
  co_return raw_json_answer(write_media_page(*page));
}

asio::awaitable<CommandResult> seek_media_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const SeekMediaArgs args, decode_args<SeekMediaArgs>(request));
  const MediaFilter* filter = &args.filter;
  const uint64_t* index = &args.index;
  const storage::Storage storage = *catalogue;
  const Cursor snap = args.snapshot;

  const NearDuplicateGrouper grouper = grouper_of(request);
  Result<DuplicateSets, StorageError> dups = DuplicateSets{};
  if (filter->duplicates) dups = co_await read_dups(storage, *filter, grouper);
  if (!dups) co_return storage_failure(std::move(dups).error());
  auto sql = seek_filter(*filter, *dups, snap, *index);
  if (!sql) co_return storage_failure(std::move(sql).error());
  if (*index == 0) co_return raw_json_answer("null");
  if (filter->semantic_ids) {
    auto whole = co_await read_page(storage, *filter, *sql, *dups, std::nullopt, kMaxPageLimit);
    if (!whole) co_return storage_failure(std::move(whole).error());
    auto cursor = semantic_seek_cursor(*whole, snap, *index);
    if (!cursor) co_return storage_failure(std::move(cursor).error());
    co_return raw_json_answer(records::write_cursor(*cursor));
  }
  auto cursor = co_await read_seek(storage, *sql, snap, *index);
  if (!cursor) co_return storage_failure(std::move(cursor).error());
  co_return raw_json_answer(records::write_cursor(*cursor));
}

asio::awaitable<CommandResult> get_media_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const GetMediaArgs args, decode_args<GetMediaArgs>(request));
  auto detail = co_await read_detail(*catalogue, args.media_id);
  if (!detail) co_return storage_failure(std::move(detail).error());
  co_return raw_json_answer(write_media_detail(*detail));
}

std::string optional_row_json(const std::optional<records::MediaRow>& row) {
  if (!row) return "null";
  json::Writer w;
  records::write_media_row(w, *row);
  return w.take();
}

asio::awaitable<CommandResult> adjacent_media_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(const AdjacentMediaArgs args, decode_args<AdjacentMediaArgs>(request));
  const MediaFilter* filter = &args.filter;
  const int64_t* id = &args.media_id;
  const int32_t* delta = &args.delta;
  const storage::Storage storage = *catalogue;

  if (auto ok = check_direction(*delta); !ok) co_return storage_failure(std::move(ok).error());
  const NearDuplicateGrouper grouper = grouper_of(request);
  Result<DuplicateSets, StorageError> dups = DuplicateSets{};
  if (filter->duplicates) dups = co_await read_dups(storage, *filter, grouper);
  if (!dups) co_return storage_failure(std::move(dups).error());
  if (filter->semantic_ids) {
    auto sql = media_list_filter(*filter, *dups, std::nullopt);
    if (!sql) co_return storage_failure(std::move(sql).error());
    auto whole = co_await read_page(storage, *filter, *sql, *dups, std::nullopt, kMaxPageLimit);
    if (!whole) co_return storage_failure(std::move(whole).error());
    co_return raw_json_answer(optional_row_json(step_in_list(whole->items, *id, *delta)));
  }
  auto sql = build_media_filter_sql(*filter, dups->near.ids, dups->exact.get());
  if (!sql) co_return storage_failure(std::move(sql).error());
  auto row = co_await read_adjacent(storage, *sql, *id, *delta);
  if (!row) co_return storage_failure(std::move(row).error());
  co_return raw_json_answer(optional_row_json(*row));
}

}  // namespace

void register_media_commands(CommandRegistry& registry) {
  registry.add_task("list_media", &list_media_command);
  registry.add_task("seek_media", &seek_media_command);
  registry.add_task("get_media", &get_media_command);
  registry.add_task("adjacent_media", &adjacent_media_command);
}

}  // namespace corvale::commands
