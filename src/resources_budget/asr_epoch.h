// The speech-recognition setup epoch: a process-wide counter that moves by
// one whenever the speech-recognition setup changes (a pack installed,
// checked or deleted, the quality setting switched, the engine failing to
// start on its device). An analysis run keeps the value it started with and
// restarts its workers when `changed_since` says the setup moved.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvale::resources_budget {

// The initialisation-failure mark that the speech-recognition pack service
// holds: set by the first failure to start the engine, cleared by the
// pack's status check and download.
class AsrInitFailureMark {
 public:
  // Sets the mark; returns whether it was already set.
  bool set() { return value_.exchange(1) != 0; }
  // Clears the mark; returns whether it was set.
  bool clear() { return value_.exchange(0) != 0; }
  bool is_set() const { return value_.load() != 0; }

 private:
  std::atomic<uint8_t> value_{0};
};

class AsrSetupEpoch {
 public:
  uint64_t current() const { return value_.load(); }
  // Adds one; returns the new value.
  uint64_t advance() { return value_.fetch_add(1) + 1; }
  bool changed_since(uint64_t snapshot) const { return current() != snapshot; }

  // Takes a failure of the engine to start on its device into account (the
  // caller tells that failure apart by its kind): only with a pack service
  // (`mark` not null) and the run's flag set. The first failure after the
  // mark was cleared moves the epoch; later ones (also concurrent ones) do
  // not. True when taken into account.
  bool note_init_failure(AsrInitFailureMark* mark, bool run_flag);

  // The pack's status check and download: clear the mark, then move the epoch.
  void reset_after_pack_check(AsrInitFailureMark& mark);

 private:
  std::atomic<uint64_t> value_{0};
};

// The process-wide epoch.
AsrSetupEpoch& asr_setup_epoch();

}  // namespace corvale::resources_budget
