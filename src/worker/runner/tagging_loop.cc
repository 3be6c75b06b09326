#include "worker/runner/tagging_loop.h"

#include <memory>
#include <string>
#include <string_view>

#include "records/failure_text.h"
#include "scan/path_blob.h"
#include "worker/protocol/channel.h"
#include "worker/runner/request_loop.h"

namespace corvale::worker {
namespace {

namespace req = vision_request;
namespace resp = records::vision;

class TaggingHandler {
 public:
  TaggingHandler(const WorkerEngines& engines, bool test_mode)
      : engines_(engines), test_mode_(test_mode) {}

  LoopStep operator()(WorkerRequest& request) {
    return std::visit([this](auto& r) { return handle(r); }, request);
  }

 private:
  static LoopStep reply(const records::WorkerResponse& response) {
    return loop_step::Reply{records::write_worker_response(response)};
  }

  LoopStep handle(req::Ping&) { return reply(resp::Pong{}); }

  LoopStep handle(req::Configure& configure) {
    if (engine_)
      return loop_step::Fail{
          protocol_error("worker configuration is immutable; restart for a new model")};
    auto loaded = engines_.load_wd14_engine(configure.config, test_mode_);
    if (!loaded) {
      const records::InferenceError& e = loaded.error();
      return reply(resp::InitializationFailed{std::string(records::inference_error_code(e)),
                                              records::cut_failure_text(to_string(e))});
    }
    engine_ = std::move(*loaded);
    return reply(resp::Configured{engine_->processor()});
  }

  LoopStep handle(req::RunVisionTagging& task) {
    return reply(
        engines_.run_vision_task(engine_.get(), task.task_id, task.file_path, task.config_digest));
  }

  LoopStep handle(req::RunVisionTaggingNative& task) {
    const std::string_view blob(reinterpret_cast<const char*>(task.native_path.data()),
                                task.native_path.size());
    auto path = scan::decode_path_blob(blob);
    if (!path) return loop_step::Fail{protocol_error(scan::to_string(path.error()))};
    return reply(engines_.run_vision_task(engine_.get(), task.task_id, *path, task.config_digest));
  }

  LoopStep handle(req::Shutdown&) { return loop_step::Stop{}; }

  LoopStep handle(req::CrashForTest& crash) {
    if (test_mode_) crash_for_test();
    return reply(resp::TaskFailed{crash.task_id, "test_disabled", "crash injection is disabled"});
  }

  const WorkerEngines& engines_;
  const bool test_mode_;
  std::unique_ptr<TaggingEngine> engine_;  // empty until a Configure succeeds
};

}  // namespace

asio::awaitable<Result<void, WorkerError>> run_tagging_loop(StandardStreams& channel,
                                                            const WorkerEngines& engines,
                                                            bool test_mode) {
  TaggingHandler handler(engines, test_mode);
  // A named loop: g++ 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto loop = run_request_loop(channel, [](PipeStream& in) { return read_worker_request(in); }, handler);
  co_return co_await std::move(loop);
}

}  // namespace corvale::worker
