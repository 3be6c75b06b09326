// PackHandle: the shared state of one model pack (the translation pack or
// the speech-recognition pack), created once at set-up and shared by the
// download, the install from a folder, the pack commands, the translation
// runner and the speech-recognition service.
//
// The handle knows where the pack lies (`root` / `spec.dir`) and what it
// must hold, keeps its progress record (phase, done bytes, error) under the
// progress lock, the instant of the last emitted event under the emission
// lock, and two atomic flags: busy (pack work runs) and cancel. The two
// locks are never held together, and neither while the emitter runs or the
// disk is read.
//
//   auto pack = make_pack_handle(root, spec, translation_pack_progress_emitter(send));
//   set_pack_phase(*pack, PackPhase::Downloading, pack_bytes_present(*pack), std::nullopt);
//   auto report = pack_progress_callback(pack, done_before_this_file);
//   report(offset);                       // throttled to one event per 200 ms
#pragma once

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "records/pack_progress.h"
#include "records/pack_spec.h"

namespace corvale::translation {

// The stored phase of a pack. `Idle` is stored after pack work ends or the
// pack is removed and is never reported: the status then comes from the disk.
enum class PackPhase : uint8_t {
  Missing = 0,
  Downloading = 1,
  Installing = 2,
  Verifying = 3,
  Installed = 4,
  Failed = 5,
  Idle = 255,
};

// The reported state of a stored phase (`Idle` reads as missing).
records::PackState pack_state_of(PackPhase phase);

// Receives every published snapshot.
using PackEmitter = std::function<void(const records::PackProgress&)>;
// Waits for a while inside a task; the runtime's timer unless a test injects
// its own.
using PackSleep = std::function<asio::awaitable<void>(std::chrono::nanoseconds)>;

struct PackProgressRecord {
  PackPhase phase = PackPhase::Idle;
  uint64_t done_bytes = 0;
  std::optional<std::string> error;
};

// How long the throttle keeps events apart: an event is skipped while no
// more than 199,999,999 ns have passed since the last one.
inline constexpr std::chrono::nanoseconds kPackEmitInterval = std::chrono::milliseconds(200);

struct PackHandle {
  PackHandle(std::filesystem::path root, records::PackSpec spec, PackEmitter emitter,
             std::shared_ptr<const Clock> clock, PackSleep sleep);
  PackHandle(const PackHandle&) = delete;
  PackHandle& operator=(const PackHandle&) = delete;

  const std::filesystem::path root;
  const records::PackSpec spec;
  const PackEmitter emitter;
  const std::shared_ptr<const Clock> clock;
  const PackSleep sleep;
  mutable PoisonMutex<PackProgressRecord> progress;
  mutable PoisonMutex<Clock::Monotonic> last_emission;
  std::atomic<bool> cancel{false};
  std::atomic<bool> busy{false};
};

// A handle in its initial state: phase idle, done 0, no error, both flags
// false, last emission 200 ms before now. A null clock is the system clock;
// an empty sleep is the runtime's timer.
std::shared_ptr<PackHandle> make_pack_handle(std::filesystem::path root, records::PackSpec spec,
                                             PackEmitter emitter,
                                             std::shared_ptr<const Clock> clock = nullptr,
                                             PackSleep sleep = {});

// root / spec.dir.
std::filesystem::path pack_folder(const PackHandle& pack);
// The sum of `bytes` over the pack's listed files.
uint64_t pack_total_bytes(const records::PackSpec& spec);

// Replaces phase, done bytes and error together, then publishes at once.
void set_pack_phase(PackHandle& pack, PackPhase phase, uint64_t done_bytes,
                    std::optional<std::string> error);

// Publishes a snapshot through the emitter. Unless `forced`, nothing is sent
// when the clock reads earlier than the last emission or 200 ms have not
// yet passed since it.
void emit_pack_progress(PackHandle& pack, bool forced);

// The progress report of one file's copy or download: sets done bytes to
// `base_bytes` + the offset reached and publishes, throttled.
std::function<void(uint64_t offset)> pack_progress_callback(std::shared_ptr<PackHandle> pack,
                                                            uint64_t base_bytes);

}  // namespace corvale::translation
