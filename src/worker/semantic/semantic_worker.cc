/*
 * Answers semantic requests from a single set of loaded encoders. Each frame read by the request
 * loop goes to handle, which picks the branch by the request's variant type and returns a response
 * that the loop's handler serialises. Configure fills the slot the other branches read, so it has
 * to succeed before they can embed. Failures inside handle become Error replies, so they don't end
 * the loop.
 */
#include "worker/semantic/semantic_worker.h"

#include <utility>

#include "resources_budget/budget.h"
#include "scan/path_blob.h"
#include "semantic/config/scene_labels.h"
#include "semantic/config/semantic_config.h"
#include "worker/media_engine/runtime_file.h"
#include "worker/protocol/channel.h"
#include "worker/runner/request_loop.h"

namespace corvale::worker {
namespace {

SemanticResponse error_reply(std::string text) {
  return semantic_response::Error{std::move(text)};
}

SemanticResponse vector_or_error(Result<std::vector<float>, std::string> made) {
  if (!made) return error_reply(std::move(made).error());
  return semantic_response::Vector{std::move(made).value()};
}

}  // namespace

SemanticWorkerDeps process_semantic_deps() {
  return SemanticWorkerDeps{
      .runtime_folders = [] { return runtime_folders(); },
      .low_memory = [] { return resources_budget::process_budget().low_memory_mode(); },
  };
}

// rule_ is built from deps_, not from the moved-from parameter, so deps_ must stay declared before
// rule_ in the class.
SemanticWorker::SemanticWorker(SemanticWorkerDeps deps)
    : deps_(std::move(deps)), rule_(deps_.low_memory) {}

SemanticResponse SemanticWorker::configure(const records::semantic::Config& config) {
  // Loading completes before the slot is touched, so a failure leaves the old encoders usable;
  // until the reset, both sets exist at once.
  auto loaded = load_semantic_encoders(config, deps_.runtime_folders());
  if (!loaded) return error_reply(std::move(loaded).error());
  slot_.reset();  // the old sessions go before the new record takes the slot
  slot_.emplace(std::move(loaded).value());
  return semantic_response::Ready{};
}

// Dereferences slot_ unchecked: the caller must have found it filled.
SemanticResponse SemanticWorker::labels() {
  std::vector<float> rows;
  // Room for every row up front: 12 labels x 768 floats = 9,216, so the inserts never reallocate.
  rows.reserve(semantic::scene_labels().size() * semantic::kEmbeddingDimension);
  for (const semantic::SceneLabel& label : semantic::scene_labels()) {
    auto vector = embed_text(*slot_, rule_, label.prompt);
    if (!vector) return error_reply(std::move(vector).error());
    rows.insert(rows.end(), vector->begin(), vector->end());
  }
  return semantic_response::Vector{std::move(rows)};
}

SemanticResponse SemanticWorker::handle(const SemanticRequest& request) {
  if (const auto* configure_request = std::get_if<semantic_request::Configure>(&request))
    return configure(configure_request->config);
  if (const auto* image = std::get_if<semantic_request::Image>(&request)) {
    auto path = scan::decode_path_blob(
        std::string_view(reinterpret_cast<const char*>(image->path.data()), image->path.size()));
    if (!path) return error_reply(scan::to_string(path.error()));
    if (!slot_) return error_reply(std::string(kModelNotInitialized));
    return vector_or_error(embed_image(*slot_, rule_, *path));
  }
  if (!slot_) return error_reply(std::string(kModelNotInitialized));
  if (const auto* text = std::get_if<semantic_request::Text>(&request))
    return vector_or_error(embed_text(*slot_, rule_, text->text));
  // Reached by elimination: a new request type without its own branch above would be answered with
  // label vectors.
  return labels();
}

asio::awaitable<Result<void, WorkerError>> run_semantic_worker(StandardStreams& channel,
                                                               SemanticWorkerDeps deps) {
  SemanticWorker worker(std::move(deps));
  // Holds worker by reference, which works because both live in this coroutine's frame until the
  // loop has ended.
  auto handler = [&worker](SemanticRequest& request) -> LoopStep {
    return loop_step::Reply{serialize_semantic_response(worker.handle(request))};
  };
  // A named loop: g++ 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto loop =
      run_request_loop(channel, [](PipeStream& in) { return read_semantic_request(in); }, handler);
  auto ended = co_await std::move(loop);
  worker.empty_slot();
  co_return ended;
}

}  // namespace corvale::worker
