// WorkerError and InferenceError: every display text and code, and the
// missing-processor check.
#include <gtest/gtest.h>

#include <string>

#include "worker/protocol/worker_error.h"

namespace corvale::worker {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

// Checks the text people get to see for errors from several sources, both those built by helper
// functions and those converted from job and inference errors.
TEST(WorkerError, DisplayTexts) {
  struct Case {
    WorkerError error;
    std::string text;
  };
  const Case cases[] = {
      {pipe_error(early_eof()), "worker pipe: early eof"},
      {pipe_error(io_error(std::make_error_code(std::errc::broken_pipe))),
       "worker pipe: Broken pipe"},
      {json_error(json::JsonError{"trailing characters", 1, 5}),
       "worker JSON: trailing characters at line 1 column 5"},
      {json_error(json::JsonError{"path contains invalid UTF-8 characters"}),
       "worker JSON: path contains invalid UTF-8 characters"},
      {protocol_error("invalid frame length"), "worker protocol: invalid frame length"},
      {exited_error("exit code: 1"), "worker process exited: exit code: 1"},
      {worker_error::Timeout{}, "worker request timed out"},
      {worker_error::PlaybackPriority{}, "playback has priority over background analysis"},
      {worker_error::Initialization{"model_missing", "no model.onnx"},
       "worker initialization failed (model_missing): no model.onnx"},
      {to_worker_error(jobs::JobLeaseError{jobs::JobLeaseError::CasMismatch{}}),
       "CAS mismatch: lease owner, fencing token, input revision or expiry changed"},
      {to_worker_error(jobs::invalid_value("negative elapsed time")),
       "invalid analysis result: negative elapsed time"},
      {to_worker_error(
           jobs::job_lease_error(storage::InvalidConfiguration{"processor identity conflict"})),
       "job storage: invalid storage configuration: processor identity conflict"},
      {to_worker_error(InferenceError{InferenceErrorKind::ImageDecode, "truncated JPEG"}),
       "image decode: truncated JPEG"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

// Text and code are checked side by side because they are separate mappings from the same kind: a
// new kind needs an entry in both.
TEST(InferenceError, TextsAndCodes) {
  struct Case {
    InferenceErrorKind kind;
    const char* text;
    const char* code;
  };
  // The message `m` follows the description of the kind in each row but the last: a disabled test
  // inference has a fixed text and drops its message.
  const Case cases[] = {
      {InferenceErrorKind::ModelPackUnavailable, "model pack unavailable: m", "model_missing"},
      {InferenceErrorKind::NativeRuntimeUnavailable, "native ONNX runtime unavailable: m",
       "runtime_missing"},
      {InferenceErrorKind::ModelPackIntegrityMismatch, "model pack integrity mismatch: m",
       "model_integrity"},
      {InferenceErrorKind::InvalidModelConfiguration, "invalid model configuration: m",
       "invalid_model_config"},
      {InferenceErrorKind::ImageDecode, "image decode: m", "decode_failed"},
      {InferenceErrorKind::OnnxInference, "ONNX inference: m", "onnx_failed"},
      {InferenceErrorKind::TestInferenceDisabled, "test inference is disabled", "test_disabled"},
  };
  for (const Case& c : cases) {
    const InferenceError e{c.kind, "m"};
    EXPECT_EQ(records::to_string(e), c.text);
    EXPECT_EQ(records::inference_error_code(e), c.code);
  }
}

TEST(WorkerError, MissingProcessor) {
  // An absent processor is turned into a protocol error, so a caller can pass an optional straight
  // in and handle one kind of result.
  auto missing = missing_processor_error(std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(to_string(missing.error()), "worker protocol: missing processor");

  records::ProcessorInfo p;
  p.id = "whisper-small";
  auto present = missing_processor_error(p);
  ASSERT_TRUE(present.ok());
  // A processor that is there comes back unchanged, with its other fields as they were.
  EXPECT_EQ(*present, p);
}

}  // namespace
}  // namespace corvale::worker
