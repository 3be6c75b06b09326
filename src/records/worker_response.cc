#include "records/worker_response.h"

#include "records/failure_text.h"

namespace corvale::records {

std::string write_worker_response(const WorkerResponse& response) {
  if (const auto* f = std::get_if<vision::InitializationFailed>(&response)) {
    return json::to_json(
        WorkerResponse{vision::InitializationFailed{f->error_code, cut_failure_text(f->message)}});
  }
  if (const auto* f = std::get_if<vision::TaskFailed>(&response)) {
    return json::to_json(WorkerResponse{
        vision::TaskFailed{f->task_id, f->error_code, cut_failure_text(f->message)}});
  }
  return json::to_json(response);
}

Result<WorkerResponse, json::JsonError> parse_worker_response(std::string_view body) {
  return json::from_json<WorkerResponse>(body);
}

}  // namespace corvale::records
