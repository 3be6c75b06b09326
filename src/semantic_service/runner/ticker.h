// The heartbeat ticker of a job run: ticks one period apart, the first one
// period after the start (the tick due at the start is taken at once).
//
// due() says whether a tick is due now; wait_due() returns once one is (it
// takes nothing and may be cancelled, for example as the losing side of
// Asio's `||`, without losing the tick); take() takes the due tick. A tick
// that is taken late does not pile up behind it: the next one is the first
// point of the period grid after now.
//
// clock_ticker(clock, period, sleep): ticks on the monotonic time of
// `clock`, waiting with `sleep` for the time that remains (a clock a test
// holds still never lets a tick come).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "base/clock.h"

namespace corvale::semantic_service {

using NanoSleep = std::function<asio::awaitable<void>(std::chrono::nanoseconds)>;

class HeartbeatTicker {
 public:
  virtual ~HeartbeatTicker() = default;
  virtual bool due() const = 0;
  virtual asio::awaitable<void> wait_due() = 0;
  virtual void take() = 0;
};

std::unique_ptr<HeartbeatTicker> clock_ticker(std::shared_ptr<const Clock> clock,
                                              std::chrono::nanoseconds period, NanoSleep sleep);

}  // namespace corvale::semantic_service
