#include "probes/power.h"

#include <gio/gio.h>

namespace corvale::probes {
namespace {

class GlibPowerSource final : public PowerSource {
 public:
  ~GlibPowerSource() override {
    if (monitor_) {
      if (handler_) g_signal_handler_disconnect(monitor_, handler_);
      g_object_unref(monitor_);
    }
    if (context_) {
      // Let the monitor's clean-up callbacks run on the context they belong to.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_unref(context_);
    }
  }

  std::optional<bool> read_energy_saver(std::chrono::milliseconds limit) override {
    if (!context_) {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      monitor_ = g_power_profile_monitor_dup_default();
      if (monitor_)
        handler_ = g_signal_connect(monitor_, "notify::power-saver-enabled",
                                    G_CALLBACK(&GlibPowerSource::on_notify), this);
      g_main_context_pop_thread_default(context_);
      if (!monitor_) return std::nullopt;
      // The monitor learns the state asynchronously; give it until the
      // limit to answer.
      wait_for_answer(limit);
    } else {
      while (g_main_context_iteration(context_, FALSE)) {
      }
    }
    if (!monitor_) return std::nullopt;
    return g_power_profile_monitor_get_power_saver_enabled(monitor_) != FALSE;
  }

 private:
  static void on_notify(GObject*, GParamSpec*, gpointer self) {
    static_cast<GlibPowerSource*>(self)->answered_ = true;
  }
  static gboolean on_timeout(gpointer expired) {
    *static_cast<bool*>(expired) = true;
    return G_SOURCE_REMOVE;
  }

  void wait_for_answer(std::chrono::milliseconds limit) {
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, &GlibPowerSource::on_timeout, &expired, nullptr);
    g_source_attach(timer, context_);
    while (!expired && !answered_) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  GMainContext* context_ = nullptr;
  GPowerProfileMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  bool answered_ = false;
};

}  // namespace

std::unique_ptr<PowerSource> make_glib_power_source() {
  return std::make_unique<GlibPowerSource>();
}

PowerProbe::PowerProbe(std::unique_ptr<PowerSource> source, std::chrono::milliseconds interval,
                       std::chrono::milliseconds read_limit)
    : source_(std::move(source)), interval_(interval), read_limit_(read_limit) {}

PowerProbe::~PowerProbe() { stop(); }

bool PowerProbe::energy_saver_on() {
  std::call_once(started_, [this] { thread_ = std::thread([this] { run(); }); });
  return flag_.load(std::memory_order_acquire) != 0;
}

uint64_t PowerProbe::wait_for_readings(uint64_t count) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return readings_ >= count || stopping_; });
  return readings_;
}

void PowerProbe::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Keep a thread from starting after the stop.
  std::call_once(started_, [] {});
  if (thread_.joinable()) thread_.join();
}

void PowerProbe::run() {
  for (;;) {
    std::optional<bool> state;
    try {
      state = source_->read_energy_saver(read_limit_);
    } catch (...) {
      state.reset();  // an unreadable state counts as off
    }
    flag_.store(state.value_or(false) ? 1 : 0, std::memory_order_release);
    std::unique_lock lock(mu_);
    ++readings_;
    cv_.notify_all();
    if (cv_.wait_for(lock, interval_, [&] { return stopping_; })) {
      lock.unlock();
      source_.reset();  // the source belongs to this thread
      return;
    }
  }
}

bool energy_saver_on() {
  // Never destroyed: the thread runs until the process ends.
  static PowerProbe* const probe =
      new PowerProbe(make_glib_power_source(), kPowerProbeInterval, kPowerReadLimit);
  return probe->energy_saver_on();
}

}  // namespace corvale::probes
