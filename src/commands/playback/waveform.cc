#include "commands/playback/waveform.h"

#include <filesystem>
#include <utility>
#include <variant>

#include "commands/playback/blocking_step.h"
#include "commands/playback/waveform_file.h"
#include "commands/playback/waveform_key_lock.h"
#include "json/json.h"
#include "worker/preview_supervisor/preview_request.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

namespace {

fs::path waveform_path(const PreviewContext& previews, const PlaybackSource& source) {
  return previews.preview_cache_dir / waveform_cache_name(source.file_id, source.revision);
}

// The item's source when it is audio; nothing for any other kind.
asio::awaitable<Result<std::optional<PlaybackSource>, PlaybackError>> load_audio_source(
    const storage::Storage& storage, int64_t media_id) {
  auto load = load_playback_source(storage, media_id, false);
  CO_TRY(PlaybackSource source, co_await std::move(load));
  if (source.kind != "audio") co_return std::optional<PlaybackSource>();
  co_return std::optional<PlaybackSource>(std::move(source));
}

asio::awaitable<Result<std::optional<records::WaveformInfo>, PlaybackError>> read_cached(
    fs::path path) {
  auto read = blocking_step<std::optional<records::WaveformInfo>>(
      [path = std::move(path)]() -> Result<std::optional<records::WaveformInfo>, PlaybackError> {
        return read_waveform_file(path);
      });
  co_return co_await std::move(read);
}

}  // namespace

asio::awaitable<Result<records::WaveformInfo, PlaybackError>> waveform_for_media(
    std::optional<int64_t> token, storage::Storage storage, PreviewContext previews,
    PlaybackSource source) {
  auto check = check_source_file(source);
  CO_TRY(ResolvedSource resolved, co_await std::move(check));
  const fs::path path = waveform_path(previews, source);

  auto lock = lock_waveform_key(previews.preview_pool, path.filename().string());
  const WaveformKeyLock held = co_await std::move(lock);
  auto cached_call = read_cached(path);
  CO_TRY(std::optional<records::WaveformInfo> cached, co_await std::move(cached_call));
  if (cached) co_return std::move(*cached);

  worker::PreviewRequest request = worker::preview_request::Waveform{source_path_blob(resolved)};
  auto ask = token ? worker::request_interactive_preview(previews.preview_pool, std::move(request),
                                                         *token)
                   : worker::request_preview(previews.preview_pool, std::move(request));
  CO_TRY(worker::PreviewResponse reply, co_await std::move(ask), preview_pool_error);
  auto* waveform = std::get_if<worker::preview_response::Waveform>(&reply);
  if (waveform == nullptr) co_return Err{PlaybackFault::InvalidWaveformResponse};
  records::WaveformInfo info{std::move(waveform->peaks), waveform->duration_ms};

  json::Writer writer;
  records::write_waveform(writer, info);
  std::string text = writer.take();
  CacheFileRow row{source.file_id, source.revision, path.filename().string(),
                   static_cast<int64_t>(text.size())};
  auto store = store_cache_file(storage, path, std::move(text), std::move(resolved),
                                catalog::record_waveform_asset, std::move(row));
  CO_TRY(co_await std::move(store));
  co_return info;
}

asio::awaitable<Result<std::optional<records::WaveformInfo>, PlaybackError>> peek_waveform(
    storage::Storage storage, PreviewContext previews, int64_t media_id) {
  auto load = load_audio_source(storage, media_id);
  CO_TRY(std::optional<PlaybackSource> source, co_await std::move(load));
  if (!source) co_return std::optional<records::WaveformInfo>();
  auto read = read_cached(waveform_path(previews, *source));
  co_return co_await std::move(read);
}

asio::awaitable<Result<bool, PlaybackError>> prefetch_waveform(storage::Storage storage,
                                                               PreviewContext previews,
                                                               int64_t media_id) {
  auto load = load_audio_source(storage, media_id);
  CO_TRY(std::optional<PlaybackSource> source, co_await std::move(load));
  if (!source) co_return false;
  auto make = waveform_for_media(std::nullopt, storage, previews, std::move(*source));
  CO_TRY(records::WaveformInfo info, co_await std::move(make));
  (void)info;
  co_return true;
}

asio::awaitable<Result<records::WaveformInfo, PlaybackError>> get_waveform(
    storage::Storage storage, PreviewContext previews, int64_t media_id) {
  auto load = load_audio_source(storage, media_id);
  CO_TRY(std::optional<PlaybackSource> source, co_await std::move(load));
  if (!source) co_return Err{PlaybackFault::NotAudio};
  worker::latest_waveform_media.store(media_id);
  auto make = waveform_for_media(media_id, storage, previews, std::move(*source));
  co_return co_await std::move(make);
}

}  // namespace corvale::commands::playback
