#include "shared/media_config_digest.h"

#include <mutex>
#include <utility>

namespace corvale::shared {

std::optional<std::string> MediaConfigDigestSlot::current() const {
  std::shared_lock lock(mu_);
  if (poisoned_.load()) return std::nullopt;
  return digest_;
}

void MediaConfigDigestSlot::replace(std::string digest) {
  // A move that cannot throw: the lock is never left broken from here.
  std::unique_lock lock(mu_);
  digest_ = std::move(digest);
}

void MediaConfigDigestSlot::poison() { poisoned_ = true; }

MediaConfigDigestSlot& media_config_digest_slot() {
  static MediaConfigDigestSlot* const slot = new MediaConfigDigestSlot();
  return *slot;
}

std::optional<std::string> current_media_config_digest() {
  return media_config_digest_slot().current();
}

}  // namespace corvale::shared
