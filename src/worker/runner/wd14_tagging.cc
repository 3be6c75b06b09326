/*
 * Adapts inference::Wd14Engine to the TaggingEngine interface, so the tagging code can hold it
 * without knowing its type. The loader builds the engine first and wraps it only on success; the
 * wrapper then owns it and forwards calls unchanged.
 */
#include "worker/runner/wd14_tagging.h"

#include <utility>

#include "inference/engine/wd14_engine.h"
#include "worker/media_engine/runtime_file.h"

namespace corvale::worker {
namespace {

class Wd14TaggingEngine final : public TaggingEngine {
 public:
  explicit Wd14TaggingEngine(std::unique_ptr<inference::Wd14Engine> engine)
      : engine_(std::move(engine)) {}

  const records::ProcessorInfo& processor() const override { return engine_->processor(); }

  Result<std::vector<records::TagScore>, records::InferenceError> tag_path(
      const std::string& path) override {
    return engine_->tag_image(path);
  }

 private:
  std::unique_ptr<inference::Wd14Engine> engine_;
};

}  // namespace

LoadTaggingEngine wd14_tagging_engine_loader() {
  return [](const records::TaggerConfig& config,
            bool) -> Result<std::unique_ptr<TaggingEngine>, records::InferenceError> {
    // runtime_folders() is called inside the lambda, so the folders are looked up per load and not
    // when the loader is made.
    auto engine = TRY(inference::load_wd14_engine(config, runtime_folders()));
    return std::unique_ptr<TaggingEngine>(std::make_unique<Wd14TaggingEngine>(std::move(engine)));
  };
}

}  // namespace corvale::worker
