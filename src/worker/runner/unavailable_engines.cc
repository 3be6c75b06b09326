/*
 * Fills a WorkerEngines with callables that answer with fixed failures and load nothing. The
 * callables hold no engine, file or shared state; the two loop entries keep only their own kind
 * string. Test mode is looked at just to choose between two refusals.
 */
#include "worker/runner/unavailable_engines.h"

#include <string>
#include <variant>

#include "worker/runner/vision_task.h"

namespace corvale::worker {
namespace {

// Takes `kind` by value so that the coroutine frame owns it: an asio awaitable starts suspended,
// and a reference could outlive its string before the first resume.
asio::awaitable<Result<void, WorkerError>> refuse_loop(std::string kind) {
  co_return Err{protocol_error(kind + " worker is not available in this build")};
}

// The lambda is a plain function that copies its capture into refuse_loop; were it a coroutine
// itself, its frame would reach `kind` through the closure, which may be gone by then.
WorkerLoop unavailable_loop(std::string kind) {
  return [kind](StandardStreams&, bool) { return refuse_loop(kind); };
}

}  // namespace

WorkerEngines unavailable_worker_engines() {
  WorkerEngines e;
  e.load_wd14_engine =
      [](const records::TaggerConfig& config,
         bool test_mode) -> Result<std::unique_ptr<TaggingEngine>, records::InferenceError> {
    // A Dummy configuration in test mode passes this test and gets the ModelPackUnavailable answer
    // below.
    if (std::holds_alternative<records::DummyConfig>(config) && !test_mode)
      return Err{records::InferenceError{records::InferenceErrorKind::TestInferenceDisabled, {}}};
    return Err{records::InferenceError{records::InferenceErrorKind::ModelPackUnavailable,
                                       "image tagging is not available in this build"}};
  };
  e.run_vision_task = [](TaggingEngine* engine, int64_t task_id, const std::string&,
                         std::string_view digest) -> records::WorkerResponse {
    // Keeps the order of answers of a real task: a null engine gives "not_configured", and only a
    // held engine with the right digest reaches "model_missing".
    if (auto early = check_vision_task(engine, task_id, digest)) return *early;
    return records::vision::TaskFailed{task_id, "model_missing",
                                       "image tagging is not available in this build"};
  };
  e.start_translation_engine =
      [](const records::EngineConfig& config,
         bool test_mode) -> Result<std::unique_ptr<TranslationEngine>, TranslationFailure> {
    if (config.dummy && !test_mode)
      return Err{
          TranslationFailure{"test_disabled", "fixture translator requires a debug --test-worker"}};
    return Err{TranslationFailure{"runtime_missing", "translation is not available in this build"}};
  };
  e.run_preview_request = [](const PreviewRequest&) -> Result<PreviewResponse, WorkerError> {
    return Err{protocol_error("previews are not available in this build")};
  };
  e.run_media_worker = unavailable_loop("media");
  e.run_semantic_worker = unavailable_loop("semantic");
  return e;
}

}  // namespace corvale::worker
