// The generate queue and near-duplicate preparation commands:
//   enqueue_generate  {options?, mediaIds?}  -> the number of jobs inserted
//   cancel_generate   {}                     -> the number of queued jobs cancelled
//   prepare_similar   {}                     -> {"done":…,"total":…}
//   similar_progress  {}                     -> {"done":…,"total":…}
//   generate_status   {}                     -> {"queued":…,"running":…,"pending":…,
//                                                "done":…,"failed":…,"uncovered":…,
//                                                "last_error":text|null}
//   sweep_generated   {}                     -> the number of generated files removed
// enqueue_generate refuses more than 10000 media ids, or one below 1, with
// "INVALID_IDS" before anything is written; it stores cover and sprites as
// false, answers 0 without a write when neither hash is asked for, and
// wakes the generate runner after the commit. prepare_similar wakes it only
// when it revived or inserted a job. generate_status and sweep_generated
// are services/generate/generated_assets.h at the desktop state's clock
// (the sweep over its preview-cache folder). Catalogue failures answer
// "STORAGE_ERROR: <text>".
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_generate_commands(CommandRegistry& registry);

}  // namespace corvale::commands
