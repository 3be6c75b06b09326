#include "translation/stage/thread_plan.h"

#include <algorithm>
#include <thread>

#include "probes/machine_facts.h"
#include "resources_budget/budget.h"

namespace corvale::translation::stage {

MachineShape current_machine_shape() {
  auto& budget = resources_budget::process_budget();
  MachineShape shape;
  shape.logical_processors = std::thread::hardware_concurrency();
  shape.physical_cores = probes::machine_facts().physical_cores;
  shape.low_memory = budget.low_memory_mode();
  return shape;
}

ThreadPlan translation_thread_plan(int mode, const MachineShape& machine) {
  const uint64_t p = machine.logical_processors;
  const uint64_t base = p == 0 ? 2 : std::clamp<uint64_t>(p / 3, 2, 4);
  uint64_t cores = 2;
  if (machine.physical_cores) {
    cores = *machine.physical_cores;
  } else if (p != 0) {
    cores = std::max<uint64_t>(p / 2, 1);
  }
  ThreadPlan plan;
  switch (mode) {
    case kSpeedQuiet: plan = {8, 2}; break;
    case kSpeedMax: {
      const uint64_t spare = cores > 0 ? cores - 1 : 0;
      plan = {32, std::max(base, std::clamp<uint64_t>(spare, 2, 8))};
      break;
    }
    default: plan = {16, base}; break;
  }
  if (machine.low_memory) plan.batch = 4;
  return plan;
}

ThreadPlan translation_thread_plan(int mode) {
  return translation_thread_plan(mode, current_machine_shape());
}

}  // namespace corvale::translation::stage
