#include "commands/catalog_ext/catalog_ext_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "catalog_ext/activity.h"
#include "catalog_ext/dedupe.h"
#include "catalog_ext/exclude_patterns.h"
#include "catalog_ext/settings.h"
#include "commands/catalog_ext/auto_tag.h"
#include "commands/catalog_ext/catalog_ext_errors.h"
#include "commands/catalog_ext/clean_missing.h"
#include "commands/catalog_ext/command_checks.h"
#include "commands/catalog_ext/exchange_commands.h"
#include "commands/catalog_ext/generate_commands.h"
#include "commands/catalog_ext/parse_filenames.h"
#include "commands/catalogue_task.h"
#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"

namespace corvale::commands {
namespace {

using storage::StorageError;

struct SetSettingArgs {
  std::string key;
};
CORVALE_JSON_RECORD(SetSettingArgs, "SetSettingArgs", CORVALE_FIELD(key));

struct AddExcludePatternArgs {
  std::string pattern;
};
CORVALE_JSON_RECORD(AddExcludePatternArgs, "AddExcludePatternArgs", CORVALE_FIELD(pattern));

struct RemoveExcludePatternArgs {
  int64_t id = 0;
};
CORVALE_JSON_RECORD(RemoveExcludePatternArgs, "RemoveExcludePatternArgs", CORVALE_FIELD(id));

struct RecordPlayArgs {
  int64_t media_id = 0;
};
CORVALE_JSON_RECORD(RecordPlayArgs, "RecordPlayArgs", CORVALE_FIELD(media_id).rename("mediaId"));

struct SaveProgressArgs {
  int64_t media_id = 0;
  std::optional<int64_t> play_id;
  std::optional<int64_t> resume_ms;
  int64_t played_delta_ms = 0;
};
CORVALE_JSON_RECORD(SaveProgressArgs, "SaveProgressArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(play_id).rename("playId"),
                    CORVALE_FIELD(resume_ms).rename("resumeMs"),
                    CORVALE_FIELD(played_delta_ms).rename("playedDeltaMs"));

struct SetSubtitleOffsetArgs {
  int64_t media_id = 0;
  int64_t offset_ms = 0;
};
CORVALE_JSON_RECORD(SetSubtitleOffsetArgs, "SetSubtitleOffsetArgs",
                    CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(offset_ms).rename("offsetMs"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

CommandResult failure(CatalogExtError error) {
  return command_error(catalog_ext_command_error(std::move(error)));
}

asio::awaitable<CommandResult> get_settings_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read_call = catalog_ext::settings::get_settings(*catalogue);
  auto read = co_await std::move(read_call);
  if (!read) co_return failure(std::move(read).error());
  json::Writer w;
  w.begin_object();
  for (const auto& [key, value] : *read) {
    w.key(key);
    json::write_value(w, value);
  }
  w.end_object();
  co_return raw_json_answer(w.take());
}

asio::awaitable<CommandResult> set_setting_command(CommandRequest& request) {
  CO_TRY(SetSettingArgs args, decode_args<SetSettingArgs>(request));
  // Any JSON value, null included, but the member must be there.
  const json::Value* value = find_arg(request, "value");
  if (value == nullptr)
    co_return command_error(codes::INVALID_ARGS, missing_arg_text("value", request.name));
  if (is_reserved_setting_key(args.key)) co_return failure(CatalogExtFault::InvalidSetting);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto store_call =
      catalog_ext::settings::store_setting(*catalogue, timing->clock, std::move(args.key), *value);
  auto stored = co_await std::move(store_call);
  if (!stored) co_return failure(std::move(stored).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> list_exclude_patterns_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto list_call = catalog_ext::settings::list_exclude_patterns(*catalogue);
  auto listed = co_await std::move(list_call);
  if (!listed) co_return failure(std::move(listed).error());
  co_return json_answer(*listed);
}

asio::awaitable<CommandResult> add_exclude_pattern_command(CommandRequest& request) {
  CO_TRY(const AddExcludePatternArgs args, decode_args<AddExcludePatternArgs>(request));
  auto pattern = checked_exclude_pattern(args.pattern);
  if (!pattern) co_return failure(std::move(pattern).error());
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto insert_call = catalogue_write_again(
      *catalogue,
      [text = std::move(pattern).value(),
       clock = timing->clock](sqlite3* db) -> Result<int64_t, StorageError> {
        return catalog_ext::insert_exclude_pattern(db, text, stamp_ms(*clock));
      });
  auto inserted = co_await std::move(insert_call);
  if (!inserted) co_return failure(std::move(inserted).error());
  co_return json_answer(*inserted);
}

asio::awaitable<CommandResult> remove_exclude_pattern_command(CommandRequest& request) {
  CO_TRY(const RemoveExcludePatternArgs args, decode_args<RemoveExcludePatternArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto delete_call =
      catalogue_write_again(*catalogue, [id = args.id](sqlite3* db) -> Result<void, StorageError> {
        return catalog_ext::delete_exclude_pattern(db, id);
      });
  auto deleted = co_await std::move(delete_call);
  if (!deleted) co_return failure(std::move(deleted).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> record_play_command(CommandRequest& request) {
  CO_TRY(const RecordPlayArgs args, decode_args<RecordPlayArgs>(request));
  if (!valid_play_start(args.media_id)) co_return failure(CatalogExtFault::InvalidMedia);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto start_call = catalogue_write_again(
      *catalogue,
      [id = args.media_id, clock = timing->clock](sqlite3* db) -> Result<int64_t, StorageError> {
        return catalog_ext::start_play_receipt(db, id, stamp_ms(*clock));
      });
  auto started = co_await std::move(start_call);
  if (!started) co_return failure(std::move(started).error());
  co_return json_answer(*started);
}

asio::awaitable<CommandResult> save_progress_command(CommandRequest& request) {
  CO_TRY(const SaveProgressArgs args, decode_args<SaveProgressArgs>(request));
  if (!valid_play_progress(args.media_id, args.played_delta_ms, args.resume_ms))
    co_return failure(CatalogExtFault::InvalidProgress);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  const catalog_ext::PlayProgress progress{.media_id = args.media_id,
                                           .play_id = args.play_id,
                                           .resume_ms = args.resume_ms,
                                           .played_delta_ms = args.played_delta_ms};
  auto save_call = catalogue_write_again(
      *catalogue, [progress, clock = timing->clock](sqlite3* db) -> Result<void, StorageError> {
        return catalog_ext::store_play_progress(db, progress, stamp_ms(*clock));
      });
  auto saved = co_await std::move(save_call);
  if (!saved) co_return failure(std::move(saved).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> set_subtitle_offset_command(CommandRequest& request) {
  CO_TRY(const SetSubtitleOffsetArgs args, decode_args<SetSubtitleOffsetArgs>(request));
  if (!valid_subtitle_offset(args.media_id, args.offset_ms))
    co_return failure(CatalogExtFault::InvalidSubtitleOffset);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto offset_call = catalogue_write_again(
      *catalogue,
      [id = args.media_id, offset = args.offset_ms](sqlite3* db) -> Result<void, StorageError> {
        return catalog_ext::store_subtitle_offset(db, id, offset);
      });
  auto stored = co_await std::move(offset_call);
  if (!stored) co_return failure(std::move(stored).error());
  co_return raw_json_answer("null");
}

}  // namespace

void register_catalog_ext_commands(CommandRegistry& registry) {
  registry.add_task("get_settings", &get_settings_command);
  registry.add_task("set_setting", &set_setting_command);
  registry.add_task("list_exclude_patterns", &list_exclude_patterns_command);
  registry.add_task("add_exclude_pattern", &add_exclude_pattern_command);
  registry.add_task("remove_exclude_pattern", &remove_exclude_pattern_command);
  registry.add_task("record_play", &record_play_command);
  registry.add_task("save_progress", &save_progress_command);
  registry.add_task("set_subtitle_offset", &set_subtitle_offset_command);
  register_generate_commands(registry);
  register_clean_missing_command(registry);
  register_auto_tag_command(registry);
  register_exchange_commands(registry);
  register_parse_filenames_command(registry);
}

std::shared_ptr<catalog::NearDuplicateService> near_duplicate_service() {
  auto service = std::make_shared<catalog::NearDuplicateService>();
  service->grouper = catalog_ext::near_duplicate_grouper();
  return service;
}

}  // namespace corvale::commands
