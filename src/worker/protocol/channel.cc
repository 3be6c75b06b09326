#include "worker/protocol/channel.h"

namespace corvale::worker {

asio::awaitable<Result<std::optional<records::WorkerResponse>, WorkerError>> read_worker_response(
    PipeStream& worker_stdout) {
  return read_frame<records::WorkerResponse>(worker_stdout);
}

}  // namespace corvale::worker
