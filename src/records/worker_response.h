// WorkerResponse: the image-tagging worker's reply to each request of its
// parent. Five variants in this order: Pong (no data), Configured,
// InitializationFailed, TaggingSuccess, TaskFailed.
//
// JSON form, compact: "Pong"; every other variant
// {"<Variant>":{payload fields in declaration order}}, tags as
// [["name",score],…]. Reading (parse_worker_response): "Pong" or
// {"Pong":null}; other variants only as an object with exactly one key, the
// payload an object (keys in any order, unknown keys skipped, a repeated key
// refused, every field required) or an array of the field values; only
// whitespace may follow. The reader checks no values; the supervisor does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/processor_info.h"

namespace corvale::records {

// A tag found in an image: its name and its score in basis points.
using TagScore = std::pair<std::string, uint32_t>;

namespace vision {

// Answers Ping.
struct Pong {
  friend bool operator==(const Pong&, const Pong&) = default;
};

// Answers Configure when the model was loaded.
struct Configured {
  ProcessorInfo processor;
  friend bool operator==(const Configured&, const Configured&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Configured, "WorkerResponse::Configured", CORVALE_FIELD(processor));

// Answers Configure when the model could not be loaded.
struct InitializationFailed {
  std::string error_code;
  std::string message;  // sent cut to its first 2048 characters
  friend bool operator==(const InitializationFailed&, const InitializationFailed&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(InitializationFailed, "WorkerResponse::InitializationFailed",
                            CORVALE_FIELD(error_code), CORVALE_FIELD(message));

// Answers a tagging request that succeeded.
struct TaggingSuccess {
  int64_t task_id = 0;
  std::vector<TagScore> tags;  // may be empty
  uint64_t elapsed_ms = 0;
  friend bool operator==(const TaggingSuccess&, const TaggingSuccess&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(TaggingSuccess, "WorkerResponse::TaggingSuccess",
                            CORVALE_FIELD(task_id), CORVALE_FIELD(tags), CORVALE_FIELD(elapsed_ms));

// Answers a tagging request that failed.
struct TaskFailed {
  int64_t task_id = 0;
  std::string error_code;
  std::string message;  // sent cut to its first 2048 characters
  friend bool operator==(const TaskFailed&, const TaskFailed&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(TaskFailed, "WorkerResponse::TaskFailed", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(error_code), CORVALE_FIELD(message));

// The code of a task whose file changed (or vanished) since it was scanned.
inline constexpr std::string_view kTaskFileChanged = "file_changed";

// What a TaskFailed's code says, read once from the reply: the file
// changed, the engine's inference failed (the OnnxInference kind's code,
// inference_error.h), or another failure.
enum class TaskFault : uint8_t { FileChanged, InferenceFailed, Other };
TaskFault task_fault(std::string_view error_code);

}  // namespace vision

using WorkerResponse = std::variant<vision::Pong, vision::Configured, vision::InitializationFailed,
                                    vision::TaggingSuccess, vision::TaskFailed>;

namespace vision {
CORVALE_JSON_VARIANT(WorkerResponse, "WorkerResponse", "Pong", "Configured", "InitializationFailed",
                     "TaggingSuccess", "TaskFailed");
}  // namespace vision

// The compact reply body; failure messages are cut to their first 2048
// characters.
std::string write_worker_response(const WorkerResponse& response);

// Reads one reply frame body.
Result<WorkerResponse, json::JsonError> parse_worker_response(std::string_view body);

}  // namespace corvale::records
