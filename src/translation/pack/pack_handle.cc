#include "translation/pack/pack_handle.h"

#include <utility>

#include "runtime/runtime.h"
#include "translation/pack/pack_status.h"

namespace corvale::translation {

records::PackState pack_state_of(PackPhase phase) {
  switch (phase) {
    case PackPhase::Downloading: return records::PackState::Downloading;
    case PackPhase::Installing: return records::PackState::Installing;
    case PackPhase::Verifying: return records::PackState::Verifying;
    case PackPhase::Installed: return records::PackState::Installed;
    case PackPhase::Failed: return records::PackState::Failed;
    case PackPhase::Missing:
    case PackPhase::Idle: break;
  }
  return records::PackState::Missing;
}

PackHandle::PackHandle(std::filesystem::path root, records::PackSpec spec, PackEmitter emitter,
                       std::shared_ptr<const Clock> clock, PackSleep sleep)
    : root(std::move(root)),
      spec(std::move(spec)),
      emitter(std::move(emitter)),
      clock(clock ? std::move(clock) : system_clock()),
      sleep(sleep ? std::move(sleep) : PackSleep(&runtime::sleep_for)),
      last_emission(this->clock->monotonic() - kPackEmitInterval) {}

std::shared_ptr<PackHandle> make_pack_handle(std::filesystem::path root, records::PackSpec spec,
                                             PackEmitter emitter,
                                             std::shared_ptr<const Clock> clock, PackSleep sleep) {
  return std::make_shared<PackHandle>(std::move(root), std::move(spec), std::move(emitter),
                                      std::move(clock), std::move(sleep));
}

std::filesystem::path pack_folder(const PackHandle& pack) { return pack.root / pack.spec.dir; }

uint64_t pack_total_bytes(const records::PackSpec& spec) {
  uint64_t total = 0;
  for (const records::PackFile& f : spec.files) total += f.bytes;
  return total;
}

void set_pack_phase(PackHandle& pack, PackPhase phase, uint64_t done_bytes,
                    std::optional<std::string> error) {
  {
    auto guard = pack.progress.lock();
    guard->phase = phase;
    guard->done_bytes = done_bytes;
    guard->error = std::move(error);
  }
  emit_pack_progress(pack, true);
}

void emit_pack_progress(PackHandle& pack, bool forced) {
  {
    auto guard = pack.last_emission.lock();
    const Clock::Monotonic now = pack.clock->monotonic();
    if (!forced && (now < *guard || now - *guard < kPackEmitInterval)) return;
    *guard = now;
  }
  records::PackProgress snapshot = pack_progress_snapshot(pack);
  if (pack.emitter) pack.emitter(snapshot);
}

std::function<void(uint64_t offset)> pack_progress_callback(std::shared_ptr<PackHandle> pack,
                                                            uint64_t base_bytes) {
  return [pack = std::move(pack), base_bytes](uint64_t offset) {
    {
      auto guard = pack->progress.lock();
      guard->done_bytes = base_bytes + offset;
    }
    emit_pack_progress(*pack, false);
  };
}

}  // namespace corvale::translation
