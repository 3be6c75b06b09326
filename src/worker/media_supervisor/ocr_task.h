// The OCR task of the media worker client (the rules are listed in
// media_client.h): one Ocr request, the checks of its untrusted reply, the
// product-code evidence and the OCR commit under the job lease.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "worker/media_supervisor/media_client.h"

namespace corvale::worker {

asio::awaitable<Result<MediaTaskOutcome, WorkerError>> run_ocr_task(
    MediaSupervisor& supervisor, jobs::JobLease& job, std::vector<uint8_t> path,
    const records::ProcessorInfo& processor);

}  // namespace corvale::worker
