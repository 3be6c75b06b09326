#include "worker/runner/server_translation_engine.h"

#include <memory>
#include <utility>

#include "translation/engine/translation_server.h"
#include "worker/runner/unavailable_engines.h"

namespace corvale::worker {
namespace {

class ServerTranslationEngine final : public TranslationEngine {
 public:
  explicit ServerTranslationEngine(std::unique_ptr<translation::TranslationServer> server)
      : server_(std::move(server)) {}

  Result<std::vector<std::string>, TranslationFailure> translate(
      TranslationTarget, const std::vector<std::string>&,
      const std::vector<std::vector<std::string>>&, const records::Hints&) override {
    return Err{TranslationFailure{"runtime_failed",
                                  "translation requests are not available in this build"}};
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
  WorkerEngines engines = unavailable_worker_engines();
  engines.start_translation_engine = server_translation_engine();
  return engines;
}

}  // namespace corvale::worker
