#include "records/worker_response.h"

#include "records/failure_text.h"
#include "records/inference_error.h"

namespace corvale::records {

namespace vision {

TaskFault task_fault(std::string_view error_code) {
  constexpr std::pair<std::string_view, TaskFault> kOwnCodes[] = {
      {kTaskFileChanged, TaskFault::FileChanged}};
  for (const auto& [own, fault] : kOwnCodes) {
    if (own == error_code) return fault;
  }
  if (inference_error_kind(error_code) == InferenceErrorKind::OnnxInference)
    return TaskFault::InferenceFailed;
  return TaskFault::Other;
}

}  // namespace vision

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
