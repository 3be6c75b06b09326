// The lease part of the jobs module: the subtitle queue predicates
// (queue_predicates.h), the job clock (job_time.h), the lease record and its
// error (job_lease.h), claiming (claim.h), lease upkeep and attempt outcomes
// (lease_upkeep.h) and the guards of held-job writes (lease_guards.h).
#pragma once  // Map: docs/architecture.md#jobs

#include "jobs/lease/claim.h"
#include "jobs/lease/job_lease.h"
#include "jobs/lease/job_path.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_guards.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/lease/queue_predicates.h"
