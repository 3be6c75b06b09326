// The probes module: facts about the machine that pacing reads, each found
// without ever failing or stalling its caller (a fact that cannot be found
// within its time limit is unknown).
//
//   machine_facts()        total memory (MiB) and physical cores, once per process
//   energy_saver_on()      the energy-saver flag, refreshed every 60 s by a thread
//   parse_gpu_device_lines the entries of a language-model server's device listing
//
// The parts are in machine_facts.h, power.h, gpu.h; time_limit.h puts an in-process
// reading under one, number.h parses the unsigned form they share.
#pragma once  // Map: docs/architecture.md#probes

#include "probes/gpu.h"
#include "probes/machine_facts.h"
#include "probes/number.h"
#include "probes/power.h"
