/*
 * Checks the code string derived from each kind of translation worker error.
 */
#include "translation/glossary/translate_worker_error.h"

#include <gtest/gtest.h>

namespace corvale::translation {
namespace {

TEST(TranslateResultErrorCode, EachKindMapsToItsCode) {
  using E = TranslateWorkerError;
  // Initialization and translation failures pass on the code they carry, while a crash and a
  // timeout have fixed codes. Job storage and catalogue errors all share translate_result_error,
  // whatever their cause.
  const std::pair<E, std::string> cases[] = {
      {E::InitFailed{"model_missing", "no model"}, "model_missing"},
      {E::TranslateFailed{"context_overflow", "too long"}, "context_overflow"},
      {E::Crashed{"pipe closed"}, "worker_crash"},
      {E::TimedOut{}, "worker_timeout"},
      {E::JobStorage{jobs::JobLeaseError::CasMismatch{}}, "translate_result_error"},
      {E::JobStorage{jobs::invalid_value("bad")}, "translate_result_error"},
      {E::Catalogue{storage::StorageError{storage::BlockingTask{"boom"}}},
       "translate_result_error"},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(translate_result_error_code(error), code);
}

}  // namespace
}  // namespace corvale::translation
