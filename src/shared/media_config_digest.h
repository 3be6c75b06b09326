// The media configuration digest slot: the configuration digest (64 hex
// characters) of the media worker's current configuration, published by the
// analysis task each time it builds the media supervisor and read by the
// analysis commands and the scan's job enqueue, which key their work by it.
//
// One optional text behind a reader-writer lock, empty until the first
// publication and never emptied again. Readers copy the text under the read
// lock and let go at once; a writer replaces it whole. A lock marked broken
// (a writer failed while holding it) reads as no digest from then on.
//
//   shared::media_config_digest_slot().replace(supervisor.config_digest());
//   if (auto digest = shared::current_media_config_digest()) enqueue("audio", *digest);
//
// Tests and services that want a slot of their own make a
// MediaConfigDigestSlot; current_media_config_digest reads the process-wide
// one.
#pragma once  // Map: docs/architecture.md#shared

#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>

namespace corvale::shared {

class MediaConfigDigestSlot {
 public:
  // A copy of the digest; none before the first replace or once broken.
  std::optional<std::string> current() const;
  // Replaces the digest whole.
  void replace(std::string digest);
  // Marks the lock broken, as a writer failing while holding it would.
  void poison();

 private:
  mutable std::shared_mutex mu_;
  std::optional<std::string> digest_;
  std::atomic<bool> poisoned_{false};
};

// The process-wide slot (never destroyed: background threads may read it
// until the process ends).
MediaConfigDigestSlot& media_config_digest_slot();

std::optional<std::string> current_media_config_digest();

}  // namespace corvale::shared
