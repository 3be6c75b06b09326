// The outcome of one pass of a background job stage (media, vision, ...):
// no job to claim, or what became of the one job the pass claimed.
//
//   Idle        no job was claimable
//   Completed   the job's result is committed; `count` is what the stage
//               counts (chunks, subtitle groups), `run_id` the analysis run
//               a stage that records one committed
//   Yielded     the pass gave the job back unfinished; `count` when the stage
//               counts the work done before yielding
//   Retry       the attempt failed and the job is queued again; `code` when
//               the stage reports the failure's code
//   Failed      the attempt failed and the job is failed for good
//   Blocked     the job is blocked until its cause (a missing model, ...) is
//               fixed; `fault` is that cause's kind (StageFault below)
//   LeaseLost   the job's lease went to another owner; nothing was recorded
//
// describe(outcome) is the text for logs and tests: the case name, then in
// parentheses the job id and each detail the outcome carries, in the order
// run id (else count), code (a Blocked outcome's fault is not written).
// Examples:
//   "Idle", "Completed(7, 3)", "Yielded(7)", "Yielded(7, 0)", "Retry(7)",
//   "Retry(7, worker_timeout)", "Failed(7, decode)", "LeaseLost(7)".
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvale::jobs {

// The kind of a blocked job's cause, as the stages' callers tell causes
// apart. The stage that decides the failure sets it beside the job's code;
// no caller reads the code to learn it.
//   Other              any other cause (a missing model or runtime, ...)
//   FileChanged        the job's file changed or vanished since it was
//                      scanned (the image-tagging code "file_changed"); a
//                      rescan settles it, nobody is told
//   EngineStartFailed  the speech engine could not start on its device (the
//                      media worker's code "asr_initialization")
enum class StageFault : uint8_t { Other, FileChanged, EngineStartFailed };

namespace stage_outcome {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Completed {
  int64_t job_id = 0;
  uint64_t count = 0;
  std::optional<int64_t> run_id = std::nullopt;
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct Yielded {
  int64_t job_id = 0;
  std::optional<uint64_t> count = std::nullopt;
  friend bool operator==(const Yielded&, const Yielded&) = default;
};
struct Retry {
  int64_t job_id = 0;
  std::optional<std::string> code = std::nullopt;
  friend bool operator==(const Retry&, const Retry&) = default;
};
struct Failed {
  int64_t job_id = 0;
  std::string code;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Blocked {
  int64_t job_id = 0;
  std::string code;
  StageFault fault = StageFault::Other;
  friend bool operator==(const Blocked&, const Blocked&) = default;
};
struct LeaseLost {
  int64_t job_id = 0;
  friend bool operator==(const LeaseLost&, const LeaseLost&) = default;
};
}  // namespace stage_outcome

using StageOutcome =
    std::variant<stage_outcome::Idle, stage_outcome::Completed, stage_outcome::Yielded,
                 stage_outcome::Retry, stage_outcome::Failed, stage_outcome::Blocked,
                 stage_outcome::LeaseLost>;

std::string describe(const StageOutcome& outcome);

}  // namespace corvale::jobs
