// The translate worker's sizing: how many lines go to the worker in one batch
// and how many threads it may use, by subtitle speed mode and by machine.
//
//   ThreadPlan plan = translation_thread_plan(1);   // the machine's own facts
//   ThreadPlan test = translation_thread_plan(2, MachineShape{16, 8, false});
#pragma once

#include <cstdint>
#include <optional>

namespace corvale::translation::stage {

// Subtitle speed modes (the numeric form of "subtitles.speed").
inline constexpr int kSpeedQuiet = 0;
inline constexpr int kSpeedNormal = 1;
inline constexpr int kSpeedMax = 2;

struct ThreadPlan {
  uint64_t batch = 0;    // 4, 8, 16 or 32 lines
  uint64_t threads = 0;  // 2..8
  friend bool operator==(const ThreadPlan&, const ThreadPlan&) = default;
};

// What the plan reads of the machine.
struct MachineShape {
  uint64_t logical_processors = 0;              // 0 when the system cannot tell
  std::optional<uint64_t> physical_cores = {};  // none when the probe cannot tell
  bool low_memory = false;                      // memory budget of 8192 MiB or less
};

// The machine as the process-wide resource budget sees it.
MachineShape current_machine_shape();

// With P processors, base threads T = clamp(P / 3, 2, 4) (2 when P is 0) and
// the core estimate C (the probe's count, else max(P / 2, 1), 2 when P is 0):
// quiet 8 lines on 2 threads, normal 16 on T, max 32 on max(T, clamp(C - 1,
// 2, 8)); any other mode is normal. A low-memory machine sends 4 lines.
ThreadPlan translation_thread_plan(int mode, const MachineShape& machine);
ThreadPlan translation_thread_plan(int mode);

}  // namespace corvale::translation::stage
