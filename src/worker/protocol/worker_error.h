// WorkerError: the one error value of the worker channel and of the
// supervisors that drive worker processes. Kinds, in this order, with the
// text each shows:
//
//   Pipe              "worker pipe: " + the I/O error's text ("early eof"
//                     for a frame cut short)
//   Json              "worker JSON: " + the JSON error's text
//   Protocol          "worker protocol: " + a text (its fault says whether
//                     it is an input the worker could not read)
//   Exited            "worker process exited: " + a text
//   Timeout           "worker request timed out"
//   PlaybackPriority  "playback has priority over background analysis"
//   Initialization    "worker initialization failed (" + code + "): " + message
//   Job               the job-lease error's own text
//   Inference         the inference error's own text, with no prefix
//
// A worker process whose loop ends with an error writes "worker: " and this
// text to its standard error and exits with 1.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "json/error.h"
#include "records/inference_error.h"
#include "records/processor_info.h"

namespace corvale::worker {

// An I/O failure of a pipe end. `code` is the system's error (empty for the
// two kinds the channel detects itself).
enum class IoErrorKind : uint8_t { Other, UnexpectedEof, WriteZero };
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::error_code code;
  std::string text;
  friend bool operator==(const IoError&, const IoError&) = default;
};
IoError io_error(const std::error_code& code);
// A stream that ended inside a frame: "early eof".
IoError early_eof();
// A write that the pipe accepted with zero bytes.
IoError write_zero();

namespace worker_error {
struct Pipe {
  IoError error;
  friend bool operator==(const Pipe&, const Pipe&) = default;
};
struct Json {
  json::JsonError error;
  friend bool operator==(const Json&, const Json&) = default;
};
// What a protocol error says besides its text: nothing more, or that an
// input (a file a native tool was given) could not be read.
enum class ProtocolFault : uint8_t { Other, UnreadableInput };
struct Protocol {
  std::string text;
  ProtocolFault fault = ProtocolFault::Other;
  friend bool operator==(const Protocol&, const Protocol&) = default;
};
struct Exited {
  std::string text;
  friend bool operator==(const Exited&, const Exited&) = default;
};
struct Timeout {
  friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct PlaybackPriority {
  friend bool operator==(const PlaybackPriority&, const PlaybackPriority&) = default;
};
// The worker reported that its engine could not be set up.
struct Initialization {
  std::string code;
  std::string message;
  friend bool operator==(const Initialization&, const Initialization&) = default;
};
// A job-lease operation failed; a lost lease is its CasMismatch.
struct Job {
  jobs::JobLeaseError error;
  friend bool operator==(const Job&, const Job&) = default;
};
struct Inference {
  records::InferenceError error;
  friend bool operator==(const Inference&, const Inference&) = default;
};
}  // namespace worker_error

using WorkerError =
    std::variant<worker_error::Pipe, worker_error::Json, worker_error::Protocol,
                 worker_error::Exited, worker_error::Timeout, worker_error::PlaybackPriority,
                 worker_error::Initialization, worker_error::Job, worker_error::Inference>;

// The display text of the table above.
std::string to_string(const WorkerError& e);

// Builders for the kinds that carry one value.
inline WorkerError pipe_error(IoError e) { return worker_error::Pipe{std::move(e)}; }
inline WorkerError json_error(json::JsonError e) { return worker_error::Json{std::move(e)}; }
inline WorkerError protocol_error(std::string text) {
  return worker_error::Protocol{std::move(text), worker_error::ProtocolFault::Other};
}
// The protocol error `text` of an input that could not be read.
inline WorkerError unreadable_input_error(std::string text) {
  return worker_error::Protocol{std::move(text), worker_error::ProtocolFault::UnreadableInput};
}
inline WorkerError exited_error(std::string text) { return worker_error::Exited{std::move(text)}; }
// The two errors of other modules that travel inside a WorkerError; usable
// as the mapping function of CO_TRY.
inline WorkerError to_worker_error(jobs::JobLeaseError e) {
  return worker_error::Job{std::move(e)};
}
inline WorkerError to_worker_error(records::InferenceError e) {
  return worker_error::Inference{std::move(e)};
}

// A configuration reply's engine identity, or the protocol error
// "missing processor" when the worker sent none.
Result<records::ProcessorInfo, WorkerError> missing_processor_error(
    std::optional<records::ProcessorInfo> processor);

}  // namespace corvale::worker
