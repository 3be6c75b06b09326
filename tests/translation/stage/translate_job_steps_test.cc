// The failure rule of a translate job: which kind each error and attempt
// give, the job state each kind writes, and the stored code.
#include "translation/stage/translate_job_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::translation::stage {
namespace {

using TWE = TranslateWorkerError;
using K = TranslateFailureKind;

// A worker's set-up failure as its reply is read.
TWE init_failed(const std::string& code, const std::string& message) {
  return TWE::InitializationFailed{code, message, init_fault_of(code)};
}

TEST(TranslateFailure, KindFollowsTheErrorAndTheAttempt) {
  struct Case {
    TWE error;
    int64_t attempts;
    K kind;
    std::string code;
  };
  const std::vector<Case> cases = {
      {init_failed("model_missing", "m"), 1, K::ModelBroken, "model_missing"},
      {init_failed("test_disabled", "m"), 1, K::ModelBroken, "test_disabled"},
      {init_failed("model_integrity", "m"), 1, K::ModelBroken, "model_integrity"},
      {init_failed("runtime_missing", "m"), 1, K::ModelBroken, "runtime_missing"},
      {init_failed("invalid_model_config", "m"), 3, K::ModelBroken,
       "invalid_model_config"},
      // Another engine code is an ordinary failure, even when its message
      // names a missing model.
      {init_failed("oom", "model_missing"), 1, K::Transient, "oom"},
      {TWE::TranslationFailed{"model_missing", "m"}, 1, K::Transient, "model_missing"},
      {TWE::TimedOut{}, 2, K::Transient, "worker_timeout"},
      {TWE::TimedOut{}, 3, K::Exhausted, "worker_timeout"},
      {TWE::Storage{storage::StorageError{storage::BlockingTask{"x"}}}, 4, K::Exhausted,
       "translate_result_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.error) + " attempt " + std::to_string(c.attempts));
    const TranslateFailure failure = translate_failure(c.error, c.attempts);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.code, c.code);
  }
  EXPECT_EQ(fail_outcome(K::ModelBroken), jobs::FailOutcome::Blocked);
  EXPECT_EQ(fail_outcome(K::Exhausted), jobs::FailOutcome::Failed);
  EXPECT_EQ(fail_outcome(K::Transient), jobs::FailOutcome::Queued);
}

}  // namespace
}  // namespace corvale::translation::stage
