// What the preview commands share: the folder of the preview cache (the
// thumbnails, waveforms, playback conversions and drop receipts) and the
// preview workers of thumbnails and waveforms. The desktop state holds one
// (DesktopState). Every copy shares the pool.
//
//   auto ask = worker::request_preview(previews.preview_pool, std::move(request));
#pragma once

#include <filesystem>
#include <memory>

namespace corvale::worker {
// The preview workers' pool: opaque here, used by the playback commands.
struct PreviewPool;
}  // namespace corvale::worker

namespace corvale::commands {

struct PreviewContext {
  std::filesystem::path preview_cache_dir;
  // Started on demand. Null when none was given (the preview commands then
  // have no workers).
  std::shared_ptr<worker::PreviewPool> preview_pool;
};

}  // namespace corvale::commands
