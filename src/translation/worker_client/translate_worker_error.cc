#include "translation/worker_client/translate_worker_error.h"

#include <algorithm>
#include <array>

namespace corvale::translation {

InitFault init_fault_of(std::string_view code) {
  static constexpr std::array<std::string_view, 5> kUnusable = {
      "model_missing", "test_disabled", "model_integrity", "runtime_missing",
      "invalid_model_config"};
  return std::ranges::find(kUnusable, code) != kUnusable.end() ? InitFault::EngineUnusable
                                                               : InitFault::Other;
}

std::string to_string(const TranslateWorkerError& error) {
  using E = TranslateWorkerError;
  struct Text {
    std::string operator()(const E::InitializationFailed& e) const {
      return "translation worker initialization failed (" + e.code + "): " + e.message;
    }
    std::string operator()(const E::TranslationFailed& e) const {
      return "translation failed (" + e.code + "): " + e.message;
    }
    std::string operator()(const E::Worker& e) const {
      return "translation worker: " + worker::to_string(e.error);
    }
    std::string operator()(const E::TimedOut&) const { return "translation worker timed out"; }
    std::string operator()(const E::Lease& e) const { return jobs::to_string(e.error); }
    std::string operator()(const E::Storage& e) const { return storage::to_string(e.error); }
  };
  return std::visit(Text{}, error.value);
}

std::string translate_result_error_code(const TranslateWorkerError& error) {
  using E = TranslateWorkerError;
  struct Code {
    std::string operator()(const E::InitializationFailed& e) const { return e.code; }
    std::string operator()(const E::TranslationFailed& e) const { return e.code; }
    std::string operator()(const E::Worker&) const { return "worker_crash"; }
    std::string operator()(const E::TimedOut&) const { return "worker_timeout"; }
    std::string operator()(const E::Lease&) const { return "translate_result_error"; }
    std::string operator()(const E::Storage&) const { return "translate_result_error"; }
  };
  return std::visit(Code{}, error.value);
}

}  // namespace corvale::translation
