#include "commands/playback/playback_commands.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/playback/generated_files.h"
#include "commands/playback/playback_activity.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/prepare_playback.h"
#include "commands/playback/prepare_thumbnail.h"
#include "commands/playback/waveform.h"
#include "json/writer.h"

namespace corvale::commands {
namespace {

using playback::AssetRegistry;
using playback::playback_command_error;
using playback::PlaybackFocus;

struct ActiveArgs {
  std::string token;
  bool active = false;
};
CORVALE_JSON_RECORD(ActiveArgs, "ActiveArgs", CORVALE_FIELD(token), CORVALE_FIELD(active));

struct PrepareArgs {
  int64_t media_id = 0;
  bool compatible = false;
};
CORVALE_JSON_RECORD(PrepareArgs, "PrepareArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(compatible));

struct MediaArgs {
  int64_t media_id = 0;
};
CORVALE_JSON_RECORD(MediaArgs, "MediaArgs", CORVALE_FIELD(media_id).rename("mediaId"));

struct ReleaseArgs {
  std::string token;
};
CORVALE_JSON_RECORD(ReleaseArgs, "ReleaseArgs", CORVALE_FIELD(token));

std::shared_ptr<PlaybackFocus> focus_of(const CommandRequest& request) {
  if (request.context.objects) {
    if (auto found = request.context.objects->find<PlaybackFocus>()) return found;
  }
  return playback::process_playback_focus();
}

CommandResult set_playback_active_command(CommandRequest& request) {
  auto args = decode_args<ActiveArgs>(request);
  if (!args) return Err{std::move(args).error()};
  auto catalogue = TRY(managed<storage::Storage>(request, "catalogue"));
  auto assets = TRY(managed<AssetRegistry>(request, "assets"));
  auto done = playback::set_playback_active(*assets, focus_of(request), *catalogue, args->token,
                                            args->active);
  if (!done) return command_error(playback_command_error(std::move(done).error()));
  return raw_json_answer("null");
}

CommandResult release_playback_command(CommandRequest& request) {
  auto args = decode_args<ReleaseArgs>(request);
  if (!args) return Err{std::move(args).error()};
  auto assets = TRY(managed<AssetRegistry>(request, "assets"));
  playback::release_playback(*assets, *focus_of(request), args->token);
  return raw_json_answer("null");
}

asio::awaitable<CommandResult> prepare_playback_command(CommandRequest& request) {
  CO_TRY(const PrepareArgs args, decode_args<PrepareArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  CO_TRY(auto assets, managed<AssetRegistry>(request, "assets"));
  playback::PlaybackPreparation services(*catalogue, *previews, assets, focus_of(request));
  auto call = playback::prepare_playback(std::move(services), args.media_id, args.compatible);
  auto asset = co_await std::move(call);
  if (!asset) co_return command_error(playback_command_error(std::move(asset).error()));
  co_return raw_json_answer(write_optional_asset(*asset));
}

asio::awaitable<CommandResult> prepare_thumbnail_command(CommandRequest& request) {
  CO_TRY(const MediaArgs args, decode_args<MediaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  CO_TRY(auto assets, managed<AssetRegistry>(request, "assets"));
  auto call = playback::prepare_thumbnail(*catalogue, *previews, assets, args.media_id);
  auto asset = co_await std::move(call);
  if (!asset) co_return command_error(playback_command_error(std::move(asset).error()));
  co_return raw_json_answer(write_optional_asset(*asset));
}

struct GeneratedArgs {
  int64_t media_id = 0;
  std::string kind;
};
CORVALE_JSON_RECORD(GeneratedArgs, "GeneratedArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(kind));

asio::awaitable<CommandResult> sprite_info_command(CommandRequest& request) {
  CO_TRY(const MediaArgs args, decode_args<MediaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  CO_TRY(auto assets, managed<AssetRegistry>(request, "assets"));
  auto call = playback::sprite_info(*catalogue, *previews, assets, args.media_id);
  auto info = co_await std::move(call);
  if (!info) co_return command_error(playback_command_error(std::move(info).error()));
  co_return raw_json_answer(playback::write_sprite_info(*info));
}

asio::awaitable<CommandResult> prepare_generated_command(CommandRequest& request) {
  CO_TRY(GeneratedArgs args, decode_args<GeneratedArgs>(request));
  if (!playback::is_generated_kind(args.kind)) {
    co_return command_error(codes::INVALID_KIND);
  }
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  CO_TRY(auto assets, managed<AssetRegistry>(request, "assets"));
  auto call = playback::prepare_generated(*catalogue, *previews, assets, args.media_id,
                                          std::move(args.kind));
  auto asset = co_await std::move(call);
  if (!asset) co_return command_error(playback_command_error(std::move(asset).error()));
  co_return raw_json_answer(write_optional_asset(*asset));
}

std::string waveform_json(const records::WaveformInfo& info) {
  json::Writer w;
  records::write_waveform(w, info);
  return w.take();
}

asio::awaitable<CommandResult> peek_waveform_command(CommandRequest& request) {
  CO_TRY(const MediaArgs args, decode_args<MediaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  auto call = playback::peek_waveform(*catalogue, *previews, args.media_id);
  auto info = co_await std::move(call);
  if (!info) co_return command_error(playback_command_error(std::move(info).error()));
  co_return raw_json_answer(*info ? waveform_json(**info) : std::string("null"));
}

asio::awaitable<CommandResult> prefetch_waveform_command(CommandRequest& request) {
  CO_TRY(const MediaArgs args, decode_args<MediaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  auto call = playback::prefetch_waveform(*catalogue, *previews, args.media_id);
  auto made = co_await std::move(call);
  if (!made) co_return command_error(playback_command_error(std::move(made).error()));
  co_return raw_json_answer(*made ? "true" : "false");
}

asio::awaitable<CommandResult> get_waveform_command(CommandRequest& request) {
  CO_TRY(const MediaArgs args, decode_args<MediaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto previews, managed<PreviewContext>(request, "previews"));
  auto call = playback::get_waveform(*catalogue, *previews, args.media_id);
  auto info = co_await std::move(call);
  if (!info) co_return command_error(playback_command_error(std::move(info).error()));
  co_return raw_json_answer(waveform_json(*info));
}

}  // namespace

void register_playback_commands(CommandRegistry& registry) {
  registry.add_immediate("set_playback_active", &set_playback_active_command);
  registry.add_immediate("release_playback", &release_playback_command);
  registry.add_task("prepare_playback", &prepare_playback_command);
  registry.add_task("prepare_thumbnail", &prepare_thumbnail_command);
  registry.add_task("sprite_info", &sprite_info_command);
  registry.add_task("prepare_generated", &prepare_generated_command);
  registry.add_task("peek_waveform", &peek_waveform_command);
  registry.add_task("prefetch_waveform", &prefetch_waveform_command);
  registry.add_task("get_waveform", &get_waveform_command);
}

}  // namespace corvale::commands
