// The energy-saver flag: one process-wide byte kept current by a background
// thread and read by any thread without waiting.
//
// On Linux the state comes from GLib's power-profile monitor (the
// power-profiles-daemon's "power-saver" profile, or the desktop portal in a
// sandbox). Where no monitor exists or it does not answer, the energy saver
// counts as off.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvale::probes {

// Where the power state comes from. `read_energy_saver` is called only from
// the probe thread and returns within `limit`: true or false, or nothing
// when the state is unknown.
class PowerSource {
 public:
  virtual ~PowerSource() = default;
  virtual std::optional<bool> read_energy_saver(std::chrono::milliseconds limit) = 0;
};

// GLib's GPowerProfileMonitor. The first read waits at most `limit` for the
// monitor's first answer; later reads take the state it has seen meanwhile.
std::unique_ptr<PowerSource> make_glib_power_source();

// The flag and the thread that refreshes it. The thread starts with the
// first `energy_saver_on` call, reads the source, stores the flag, waits
// `interval` and reads again, until `stop` (the process-wide probe never
// stops).
class PowerProbe {
 public:
  PowerProbe(std::unique_ptr<PowerSource> source, std::chrono::milliseconds interval,
             std::chrono::milliseconds read_limit);
  ~PowerProbe();
  PowerProbe(const PowerProbe&) = delete;
  PowerProbe& operator=(const PowerProbe&) = delete;

  // Starts the thread on the first call; never blocks. False until the
  // first reading has finished.
  bool energy_saver_on();

  // Blocks until at least `count` readings have been stored or the probe
  // stopped; returns the number stored. For tests and diagnostics.
  uint64_t wait_for_readings(uint64_t count);

  // Ends the thread and waits for it.
  void stop();

 private:
  void run();

  std::unique_ptr<PowerSource> source_;
  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds read_limit_;
  std::atomic<uint8_t> flag_{0};
  std::once_flag started_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  uint64_t readings_ = 0;
  std::thread thread_;
};

inline constexpr std::chrono::milliseconds kPowerProbeInterval{60'000};
inline constexpr std::chrono::milliseconds kPowerReadLimit{5'000};

// The process-wide flag: the first call starts the power probe thread.
bool energy_saver_on();

}  // namespace corvale::probes
