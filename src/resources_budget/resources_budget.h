// The resources_budget module: the process-wide resource budget (budget.h,
// with its pacing arithmetic in pacing.h, the memory budget in
// memory_budget.h, the semaphore and permit in permit.h, wake signals in
// wake_signal.h) and the speech-recognition setup epoch (asr_epoch.h).
#pragma once  // Map: docs/architecture.md#resources_budget

#include "resources_budget/asr_epoch.h"
#include "resources_budget/budget.h"
#include "resources_budget/memory_budget.h"
#include "resources_budget/pacing.h"
#include "resources_budget/permit.h"
#include "resources_budget/wake_signal.h"
