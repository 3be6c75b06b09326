/*
 * Checks the translate worker client's errors as plain values, with no worker involved. One table
 * pins the text each kind prints together with the result code it maps to; the other pins how an
 * engine's initialization code is sorted into a fault.
 */
#include "translation/worker_client/translate_worker_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace corvale::translation {
namespace {

TEST(TranslateWorkerError, EachKindHasItsTextAndResultCode) {
  using E = TranslateWorkerError;
  struct Case {
    E error;
    std::string text;
    std::string code;
  };
  // Initialization and translation failures pass the engine's own code through, as model_missing
  // does. Both worker errors become worker_crash whatever their text, a time-out has its own code,
  // and lease and storage errors share translate_result_error. Lease and storage texts also appear
  // without a translation worker prefix.
  const Case cases[] = {
      {E::InitializationFailed{"model_missing", "no model"},
       "translation worker initialization failed (model_missing): no model", "model_missing"},
      {E::TranslationFailed{"context_overflow", "too long"},
       "translation failed (context_overflow): too long", "context_overflow"},
      {E::Worker{worker::exited_error("translation worker pipe closed")},
       "translation worker: worker process exited: translation worker pipe closed",
       "worker_crash"},
      {E::Worker{worker::protocol_error("unexpected configure response")},
       "translation worker: worker protocol: unexpected configure response", "worker_crash"},
      {E::TimedOut{}, "translation worker timed out", "worker_timeout"},
      {E::Lease{jobs::JobLeaseError::CasMismatch{}},
       "CAS mismatch: lease owner, fencing token, input revision or expiry changed",
       "translate_result_error"},
      {E::Lease{jobs::invalid_value("bad")}, "invalid analysis result: bad",
       "translate_result_error"},
      {E::Storage{storage::StorageError{storage::BlockingTask{"boom"}}},
       storage::to_string(storage::StorageError{storage::BlockingTask{"boom"}}),
       "translate_result_error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(translate_result_error_code(c.error), c.code) << c.text;
  }
}

// The engine codes no retry can mend are read as such once; every other
// code, or one that only resembles them, is an ordinary failure.
TEST(TranslateWorkerError, InitializationCodesAreReadIntoTheirFault) {
  // The trailing space and the upper-case spelling pin an exact comparison: trimming or folding
  // the code first would turn those two rows into EngineUnusable.
  const std::pair<std::string_view, InitFault> cases[] = {
      {"model_missing", InitFault::EngineUnusable},
      {"model_integrity", InitFault::EngineUnusable},
      {"runtime_missing", InitFault::EngineUnusable},
      {"invalid_model_config", InitFault::EngineUnusable},
      {"test_disabled", InitFault::EngineUnusable},
      {"oom", InitFault::Other},
      {"model_missing ", InitFault::Other},
      {"MODEL_MISSING", InitFault::Other},
      {"", InitFault::Other},
  };
  for (const auto& [code, fault] : cases) EXPECT_EQ(init_fault_of(code), fault) << code;
}

}  // namespace
}  // namespace corvale::translation
