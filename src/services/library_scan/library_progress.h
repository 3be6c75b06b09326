// The library progress publisher: the progress record of the desktop
// process, the sink it is delivered to, and the throttle between them, with
// the library generation the lists refetch on and the clock and scheduler
// the throttle runs on. The desktop state holds one (commands::DesktopState);
// the root operations, the scan driver and the background stages publish
// through it. Every copy shares every member.
//
// Every change goes through update_library_progress (or
// publish_library_progress, which advances the library generation and
// changes nothing else) and one throttle: a change of `status` is delivered
// at once; other changes at most once per 200 ms, and changes inside a 200 ms
// window are coalesced into one delayed delivery that carries the record as
// it is when the delay ends. A status change cancels a pending delayed one.
// The sink runs under its own lock, so deliveries never overlap; a sink must
// not publish. Each lock is a PoisonMutex: a holder that unwinds marks it
// broken, and the operations below then change nothing.
//
//   LibraryProgressPublisher p = new_library_progress_publisher(system_clock(), {});
//   set_progress_sink(p, [](const records::LibraryProgress& r) { ... });
//   update_library_progress(p, [](records::LibraryProgress& r) { r.notice = "..."; }, false);
//   publish_library_progress(p);  // lists must refetch
#pragma once  // Map: docs/architecture.md#services

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "records/interface_payloads.h"

namespace corvale::services {

struct ProgressThrottle {
  std::string last_status;  // `status` of the last record delivered
  Clock::Monotonic last_emission;
  bool pending = false;  // a delayed emission is scheduled
};

inline constexpr std::chrono::milliseconds kProgressInterval{200};

using ProgressSink = std::function<void(const records::LibraryProgress&)>;
using ProgressChange = std::function<void(records::LibraryProgress&)>;

// Runs `fn` once `delay` has passed (the throttle's delayed emissions).
using Scheduler = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fn)>;

struct LibraryProgressPublisher {
  std::shared_ptr<PoisonMutex<records::LibraryProgress>> progress;
  std::shared_ptr<PoisonMutex<ProgressSink>> progress_sink;
  std::shared_ptr<PoisonMutex<ProgressThrottle>> progress_throttle;
  std::shared_ptr<std::atomic<uint64_t>> library_generation;
  // What the throttle measures time with and schedules delayed emissions on.
  std::shared_ptr<const Clock> clock;
  Scheduler schedule;
};

// A publisher with an empty record, no sink and generation 1. A null clock
// is the system clock; an empty scheduler is a timer of the shared runtime.
LibraryProgressPublisher new_library_progress_publisher(std::shared_ptr<const Clock> clock,
                                                        Scheduler schedule);

// Replaces the registered sink; with a broken sink lock the new sink is
// dropped and nothing changes.
void set_progress_sink(const LibraryProgressPublisher& publisher, ProgressSink sink);

// A copy of the current record; nothing when the lock is broken.
std::optional<records::LibraryProgress> read_library_progress(
    const LibraryProgressPublisher& publisher);

// Advances the generation first when asked, applies `change`, adds 1 to
// `sequence`, copies the generation into the record and publishes it
// through the throttle. With a broken progress lock nothing changes.
void update_library_progress(const LibraryProgressPublisher& publisher,
                             const ProgressChange& change, bool advance_generation);

// update_library_progress with no change and with the advance.
void publish_library_progress(const LibraryProgressPublisher& publisher);

// Hands one record to the sink (the throttle's delivery).
void deliver_to_sink(const LibraryProgressPublisher& publisher,
                     const records::LibraryProgress& record);

// The text of a status as the record writes it ("idle", "running", ...).
std::string library_status_text(records::LibraryStatus status);

}  // namespace corvale::services
