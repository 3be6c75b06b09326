#include "worker/runner/preview_loop.h"

#include "records/failure_text.h"
#include "worker/protocol/channel.h"
#include "worker/runner/request_loop.h"

namespace corvale::worker {

asio::awaitable<Result<void, WorkerError>> run_preview_loop(StandardStreams& channel,
                                                            const WorkerEngines& engines) {
  auto handler = [&engines](PreviewRequest& request) -> LoopStep {
    auto made = engines.run_preview_request(request);
    if (!made)
      return loop_step::Reply{serialize_preview_response(preview_response::Failed{
          records::cut_failure_text(to_string(made.error()), kMaxPreviewFailureChars)})};
    return loop_step::Reply{serialize_preview_response(*made)};
  };
  // A named loop: g++ 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto loop = run_request_loop(channel, [](PipeStream& in) { return read_preview_request(in); }, handler);
  co_return co_await std::move(loop);
}

}  // namespace corvale::worker
