#include "worker/preview_supervisor/preview_request.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <utility>

#include "worker/preview_supervisor/idle_stop.h"
#include "worker/preview_supervisor/preview_worker.h"

namespace corvale::worker {

namespace {

// Lets the runtime run other tasks before this one goes on.
asio::awaitable<void> yield_to_runtime() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Counts an interactive request in `priority_waiting` while it waits.
class PriorityMark {
 public:
  explicit PriorityMark(std::atomic<uint64_t>& count) : count_(count) { count_.fetch_add(1); }
  ~PriorityMark() { count_.fetch_sub(1); }
  PriorityMark(const PriorityMark&) = delete;
  PriorityMark& operator=(const PriorityMark&) = delete;

 private:
  std::atomic<uint64_t>& count_;
};

asio::awaitable<runtime::SemaphorePermit> take_queue_permit(PreviewPool& pool, bool interactive) {
  if (interactive) {
    PriorityMark mark(pool.priority_waiting);
    co_return co_await pool.queue.acquire();
  }
  for (;;) {
    runtime::SemaphorePermit permit = co_await pool.queue.acquire();
    if (pool.priority_waiting.load() == 0) co_return permit;
    // An interactive request waits: the permit passes on to the queue.
    permit.release();
    co_await yield_to_runtime();
  }
}

asio::awaitable<SlotLock> lock_free_slot(PreviewPool& pool) {
  for (;;) {
    for (PreviewSlot& slot : pool.slots)
      if (std::optional<SlotLock> lock = try_lock_slot(slot)) co_return std::move(*lock);
    co_await yield_to_runtime();
  }
}

asio::awaitable<Result<PreviewResponse, PreviewFailure>> run_request(
    std::shared_ptr<PreviewPool> pool, PreviewRequest request, std::optional<int64_t> media_id) {
  // Destroyed in the reverse order: slot, queue, admission.
  std::optional<runtime::SemaphorePermit> admission = pool->admission.try_acquire();
  if (!admission) co_return Err{PreviewFailure{PreviewFailure::Kind::Busy, {}}};
  runtime::SemaphorePermit queue = co_await take_queue_permit(*pool, media_id.has_value());
  SlotLock slot = co_await lock_free_slot(*pool);
  if (media_id && *media_id != latest_waveform_media.load())
    co_return Err{PreviewFailure{PreviewFailure::Kind::Superseded, {}}};

  auto run = run_on_slot(slot, request, pool->options);
  Result<PreviewResponse, PreviewFailure> result = co_await std::move(run);
  slot.unlock();
  queue.release();
  const uint64_t generation = pool->generation.fetch_add(1) + 1;
  schedule_idle_stop(pool, generation);
  admission->release();
  co_return result;
}

}  // namespace

asio::awaitable<Result<PreviewResponse, PreviewFailure>> request_preview(
    std::shared_ptr<PreviewPool> pool, PreviewRequest request) {
  return run_request(std::move(pool), std::move(request), std::nullopt);
}

asio::awaitable<Result<PreviewResponse, PreviewFailure>> request_interactive_preview(
    std::shared_ptr<PreviewPool> pool, PreviewRequest request, int64_t media_id) {
  return run_request(std::move(pool), std::move(request), media_id);
}

}  // namespace corvale::worker
