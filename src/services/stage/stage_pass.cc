/*
 * Holds the WorkerError instantiations that the header's extern template declarations promise;
 * without them, callers that rely on those declarations would not link.
 */
#include "services/stage/stage_pass.h"

namespace corvale::services {

template StageStep<jobs::StageOutcome> run_stage_pass<WorkerError>(const StagePass&);
template StageStep<jobs::StageOutcome> settle_failed_attempt<WorkerError>(const StagePass&,
                                                                          jobs::JobLease&,
                                                                          WorkerError);

}  // namespace corvale::services
