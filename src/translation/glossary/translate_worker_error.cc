/*
 * Maps a worker error to a string code by visiting the variant it holds: failed initialisation and
 * failed translation carry their own code, the others get fixed ones.
 */
#include "translation/glossary/translate_worker_error.h"

namespace corvale::translation {

std::string translate_result_error_code(const TranslateWorkerError& error) {
  struct Code {
    std::string operator()(const TranslateWorkerError::InitFailed& e) const { return e.code; }
    std::string operator()(const TranslateWorkerError::TranslateFailed& e) const { return e.code; }
    std::string operator()(const TranslateWorkerError::Crashed&) const { return "worker_crash"; }
    std::string operator()(const TranslateWorkerError::TimedOut&) const { return "worker_timeout"; }
    std::string operator()(const TranslateWorkerError::JobStorage&) const {
      return "translate_result_error";
    }
    std::string operator()(const TranslateWorkerError::Catalogue&) const {
      return "translate_result_error";
    }
  };
  // std::visit needs an overload for each alternative, so one added to the variant without a code
  // here does not compile.
  return std::visit(Code{}, error.value);
}

}  // namespace corvale::translation
