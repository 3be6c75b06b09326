/*
 * Keeps heartbeat ticks on a fixed grid of one period: due() compares the clock with the next
 * point, wait_due() sleeps towards it, and only take() moves it on.
 */
#include "semantic_service/runner/ticker.h"

#include <utility>

namespace corvale::semantic_service {

namespace {

class ClockTicker final : public HeartbeatTicker {
 public:
  ClockTicker(std::shared_ptr<const Clock> clock, std::chrono::nanoseconds period, NanoSleep sleep)
      : clock_(std::move(clock)),
        period_(period),
        sleep_(std::move(sleep)),
        next_(clock_->monotonic() + period) {}

  bool due() const override { return clock_->monotonic() >= next_; }

  asio::awaitable<void> wait_due() override {
    // Checked again after each nap, because a sleep may end before this clock reaches the point.
    while (!due()) {
      auto nap = sleep_(next_ - clock_->monotonic());
      co_await std::move(nap);
    }
  }

  void take() override {
    const Clock::Monotonic now = clock_->monotonic();
    if (now < next_) return;
    // With a 10 s period, next_ at 10 s and now at 35 s: 25 / 10 + 1 = 3 periods, so next_ becomes
    // 40 s.
    next_ += period_ * ((now - next_) / period_ + 1);
  }

 private:
  std::shared_ptr<const Clock> clock_;
  std::chrono::nanoseconds period_;
  NanoSleep sleep_;
  Clock::Monotonic next_;
};

}  // namespace

std::unique_ptr<HeartbeatTicker> clock_ticker(std::shared_ptr<const Clock> clock,
                                              std::chrono::nanoseconds period, NanoSleep sleep) {
  return std::make_unique<ClockTicker>(std::move(clock), period, std::move(sleep));
}

}  // namespace corvale::semantic_service
