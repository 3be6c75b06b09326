#include "resources_budget/pacing.h"

#include <algorithm>
#include <cmath>

namespace corvale::resources_budget {

void extend_pause_window(PauseLane& lane, Instant now, Duration elapsed, double factor) {
  const Duration e = std::min(elapsed, kMaxCharge);
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  const double seconds = factor * std::chrono::duration<double>(e).count();
  Duration p = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
  p = std::min(p, kMaxCharge);
  if (p <= Duration::zero()) return;
  // When the step would have started before the clock's origin, it counts
  // as starting now.
  const Instant start = now.time_since_epoch() >= e ? now - e : now;
  Instant next;
  if (!lane.until) {
    next = now + p;
  } else {
    const Instant u = *lane.until;
    const Duration overlap = std::max(Duration::zero(), std::min(u, now) - start);
    next = std::max(u, now) + overlap + p;
  }
  next = std::min(next, now + kMaxCharge);
  lane.until = next;
  if (next - now >= kLongPause) lane.long_until = next;
}

double charge_factor(PaceMode mode, bool foreground_active) {
  switch (mode) {
    case PaceMode::Quiet: return foreground_active ? 1.5 : 1.0;
    case PaceMode::Normal: return foreground_active ? 0.5 : 0.0;
    case PaceMode::Max: return 0.0;
  }
  return 0.0;
}

Duration quiet_pause(bool foreground_active, bool for_focus, Duration elapsed) {
  double f = foreground_active ? 0.5 : 0.25;
  if (for_focus) f *= 0.5;
  const double seconds = f * std::chrono::duration<double>(std::min(elapsed, kMaxCharge)).count();
  return std::min(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)),
                  kMaxShortPause);
}

uint64_t worker_thread_count_for(uint64_t logical, std::optional<uint64_t> physical_cores,
                                 PaceMode mode, unsigned share, bool serial, bool wide) {
  const uint64_t n = logical == 0 ? 4 : logical;
  const uint64_t cap = physical_cores ? *physical_cores : std::max<uint64_t>(n / 2, 1);
  if (serial) return std::min<uint64_t>(n, 2);
  const unsigned shift = 2 - std::min(share, 2u);
  const uint64_t t = std::max<uint64_t>(n >> shift, 1);
  switch (mode) {
    case PaceMode::Quiet: return wide ? std::max<uint64_t>(n / 4, 2) : std::min<uint64_t>(n, 2);
    case PaceMode::Normal: return t;
    case PaceMode::Max: return std::max(std::min<uint64_t>(cap, 8), t);
  }
  return t;
}

}  // namespace corvale::resources_budget
