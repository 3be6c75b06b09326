/*
 * Joins the translation server and the worker runners into the one set of callables the worker
 * process runs with. The set begins as the unavailable one and has slots overwritten, so a slot
 * left alone keeps its unavailable behaviour. Building it starts no translation server; that
 * happens when the worker calls start_translation_engine, which hands back an adapter owning the
 * server. Failures from the translation side cross over with their code and message unchanged.
 */
#include "main/worker_engines.h"

#include <memory>
#include <utility>

#include "translation/engine/completion.h"
#include "translation/engine/translation_server.h"
#include "worker/media_runner/media_worker.h"
#include "worker/preview/preview_handler.h"
#include "worker/runner/unavailable_engines.h"
#include "worker/runner/vision_task.h"
#include "worker/runner/wd14_tagging.h"
#include "worker/semantic/semantic_worker.h"

namespace corvale {

using namespace worker;

namespace {

class ServerTranslationEngine final : public TranslationEngine {
 public:
  // Both methods dereference server_ without a check, so the pointer given here must not be null.
  explicit ServerTranslationEngine(std::unique_ptr<translation::TranslationServer> server)
      : server_(std::move(server)) {}

  Result<std::vector<std::string>, TranslationFailure> translate(
      TranslationTarget target, const std::vector<std::string>& lines,
      const std::vector<std::vector<std::string>>& context, const records::Hints& hints) override {
    // The worker's target and the translation side's table meet only through the language code. A
    // code without a row ends here, before the server is asked anything.
    const translation::TargetLanguage* row =
        translation::target_language(translation_target_code(target));
    if (row == nullptr)
      return Err{TranslationFailure{"invalid_target", "unsupported target language " +
                                                          std::string(translation_target_code(target))}};
    auto out = translation::translate_lines(*server_, *row, lines, context, hints);
    if (!out) return Err{TranslationFailure{out.error().code, out.error().message}};
    return std::move(out).value();
  }
  bool gpu() const override { return server_->gpu(); }

 private:
  std::unique_ptr<translation::TranslationServer> server_;
};

}  // namespace

StartTranslationEngine server_translation_engine() {
  return [](const records::EngineConfig& config,
            bool test_mode) -> Result<std::unique_ptr<TranslationEngine>, TranslationFailure> {
    auto server = translation::start_translation_engine(config, test_mode);
    if (!server) return Err{TranslationFailure{server.error().code, server.error().message}};
    return std::unique_ptr<TranslationEngine>(
        std::make_unique<ServerTranslationEngine>(std::move(server).value()));
  };
}

WorkerEngines program_worker_engines() {
  // Must come first: assigning the whole set later would wipe out the slots filled below.
  WorkerEngines engines = unavailable_worker_engines();
  engines.start_translation_engine = server_translation_engine();
  engines.load_wd14_engine = wd14_tagging_engine_loader();
  engines.run_vision_task = [](TaggingEngine* engine, int64_t task_id, const std::string& path,
                               std::string_view digest) {
    return run_vision_task(engine, task_id, path, digest);
  };
  engines.run_preview_request = [](const PreviewRequest& request) {
    return run_preview_request(request);
  };
  engines.run_media_worker = [](StandardStreams& channel, bool test_mode) {
    // The dependencies are fetched when the worker runs, not when the set is built.
    return run_media_worker(channel, test_mode, process_media_worker_deps());
  };
  engines.run_semantic_worker = [](StandardStreams& channel, bool) {
    return run_semantic_worker(channel, process_semantic_deps());
  };
  return engines;
}

}  // namespace corvale
