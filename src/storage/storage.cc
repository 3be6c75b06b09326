#include "storage/storage.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "storage/database_path.h"
#include "storage/lock_file.h"

namespace corvale::storage {

namespace {

// Stops the writer after a failed start: the queue closes, the thread ends.
void stop_writer(std::shared_ptr<QueueSender>& sender, std::thread& writer) {
  sender.reset();
  if (writer.joinable()) writer.join();
}

}  // namespace

Result<Storage, StorageError> open_storage(const std::string& path, const StorageConfig& config) {
  std::string resolved = TRY(resolve_database_path(path));
  std::shared_ptr<LockFile> lock = TRY(acquire_storage_lock(resolved));
  if (config.on_locked) config.on_locked();

  auto queue = std::make_shared<WriteQueue>(config.writer_queue_capacity);
  auto sender = std::make_shared<QueueSender>(queue);
  auto done = std::make_shared<WriterDone>();
  auto clock = config.clock ? config.clock : system_clock();

  WriterContext ctx;
  auto ready = ctx.ready.get_future();
  ctx.path = resolved;
  ctx.done = done;
  ctx.lock = lock;
  ctx.queue = queue;
  ctx.clock = clock;
  auto commits = std::make_shared<std::atomic<uint64_t>>(0);
  ctx.commits = commits;
  auto watches = std::make_shared<WatchState>();
  ctx.watches = watches;
  ctx.backup_time_limit = config.backup_time_limit;
  ctx.backup_sleep = config.backup_sleep;

  std::thread writer;
  try {
    writer = std::thread(run_writer_thread, std::move(ctx));
  } catch (const std::system_error& e) {
    return Err{io_error("start writer thread", e.code().value())};
  }

  std::optional<StorageError> report;
  bool died = false;
  try {
    report = ready.get();
  } catch (const std::future_error&) {
    died = true;  // the thread ended without a word
  }
  if (died || report) {
    stop_writer(sender, writer);
    if (died) return Err{StorageError{WriterPanicked{}}};
    return Err{std::move(*report)};
  }

  auto pool = open_read_pool(resolved, config, lock);
  if (!pool.ok()) {
    stop_writer(sender, writer);
    return Err{std::move(pool).error()};
  }
  lock.reset();  // from here the writer, the pool and the leases hold it

  auto engine = std::make_shared<Engine>();
  engine->path = resolved;
  engine->read_pool = std::move(pool).value();
  engine->writer_done = done;
  *engine->writer_queue.lock() = std::move(sender);
  *engine->writer_thread.lock() = std::move(writer);
  engine->clock = clock;
  engine->commits = std::move(commits);
  engine->watches = std::move(watches);
  static std::atomic<uint64_t> opened{0};
  engine->serial = opened.fetch_add(1) + 1;
  return Storage(std::move(engine));
}

CatalogueToken catalogue_token(const Storage& storage) {
  const Engine& e = storage.engine();
  return CatalogueToken{e.serial, e.commits ? e.commits->load(std::memory_order_acquire) : 0};
}

WatchMarks watch_marks(const Storage& storage) {
  const Engine& e = storage.engine();
  WatchMarks marks;  // engine 0 without watches: nothing is known unchanged
  if (e.watches) {
    marks.engine = e.serial;
    for (size_t w = 0; w < kWatchCount; ++w)
      marks.changed_at[w] = e.watches->changed_at[w].load(std::memory_order_acquire);
  }
  return marks;
}

void close_storage(Engine& engine) {
  {
    // Queued jobs still run; the writer ends when the queue is empty.
    std::optional<std::shared_ptr<QueueSender>> sender;
    {
      auto guard = engine.writer_queue.lock();
      sender.swap(*guard);
    }
  }
  if (engine.read_pool) close_read_pool(*engine.read_pool);
  std::optional<std::thread> writer;
  {
    auto guard = engine.writer_thread.lock();
    writer.swap(*guard);
  }
  if (writer && writer->joinable()) {
    if (writer->get_id() == std::this_thread::get_id())
      writer->detach();  // the last handle went inside a write job
    else
      writer->join();
  }
}

Engine::~Engine() { close_storage(*this); }

namespace {

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(8);
  return pool;
}

}  // namespace

namespace {

thread_local bool running_pool_task = false;

// Marks the thread as a pool thread while one task runs.
class PoolTaskMark {
 public:
  PoolTaskMark() : outer_(running_pool_task) { running_pool_task = true; }
  ~PoolTaskMark() { running_pool_task = outer_; }
  PoolTaskMark(const PoolTaskMark&) = delete;
  PoolTaskMark& operator=(const PoolTaskMark&) = delete;

 private:
  bool outer_;
};

}  // namespace

void post_blocking_task(std::function<void()> fn) {
  asio::post(blocking_pool(), [fn = std::move(fn)]() {
    PoolTaskMark mark;
    fn();
  });
}

bool on_blocking_pool() { return running_pool_task; }

namespace detail {

void pool_task_waits_on_pool() {
#ifndef NDEBUG
  std::fputs("corvale: a catalogue pool task waits on the catalogue pool\n", stderr);
  std::abort();
#endif
}

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace detail

}  // namespace corvale::storage
