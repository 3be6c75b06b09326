/*
 * Builds owner strings from the kind, process id, clamped time and a per-kind counter.
 */
#include "worker/supervisor/owner_identity.h"

#include <unistd.h>

#include <atomic>

namespace corvale::worker {
namespace {

std::atomic<uint64_t> vision_sequence{0};
std::atomic<uint64_t> media_sequence{0};

}  // namespace

std::string next_owner_identity(SupervisorKind kind, int64_t wall_ms) {
  std::atomic<uint64_t>& counter =
      kind == SupervisorKind::Vision ? vision_sequence : media_sequence;
  // fetch_add returns the value before the addition, so the first caller gets 1. Vision and media
  // may both reach 1; their prefixes keep the strings apart.
  const uint64_t n = counter.fetch_add(1) + 1;
  return std::string(kind == SupervisorKind::Vision ? "vision:" : "media:") +
         std::to_string(::getpid()) + ":" + std::to_string(wall_ms < 0 ? 0 : wall_ms) + ":" +
         std::to_string(n);
}

}  // namespace corvale::worker
