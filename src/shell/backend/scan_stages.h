// The scanner's stages that exist in this build, and the options of the
// probe passes that run inside scans and the start-up catalogue pass.
//
//   register_scan_stages();                 // before the scan driver starts
//   services::run_probe_pass(storage, ..., probe_pass_options());
#pragma once  // Map: docs/architecture.md#shell

#include "services/probe/probe_pass.h"

namespace corvale::shell {

// The probe passes read a batch's files on every core: the facts reader
// keeps no state between calls.
services::ProbePassOptions probe_pass_options();

// Sets the default scan stages: the folder works of the work linker (its
// first three counts are what the scan reports as changes) and the probe
// passes, whose facts reader gives only the container until a full reader
// is wired in.
void register_scan_stages();

}  // namespace corvale::shell
