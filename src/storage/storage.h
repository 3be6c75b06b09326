// Storage: the catalogue engine and the handle every subsystem holds.
//
// open_storage resolves the catalogue path, takes the storage lock, starts
// the writer thread and waits until it has opened, backed up, migrated and
// verified the catalogue, then opens the read pool. Copies of a Storage
// share one engine; the last copy to go closes it (close_storage): queued
// writes still run, the read pool closes, the writer thread is joined.
//
//   Storage s = TRY(open_storage(path, StorageConfig{}));
//   Result<int64_t, StorageError> id = write_transaction(s, [&](sqlite3* db)
//       -> Result<int64_t, StorageError> { ...; return sqlite3_last_insert_rowid(db); }).wait();
//   auto rows = run_storage_task(s, [](const std::shared_ptr<ReadPool>& pool)
//       -> Result<Rows, StorageError> { auto lease = TRY(lease_read_connection(pool, "x")); ... });
#pragma once  // Map: docs/architecture.md#storage

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/storage_config.h"
#include "storage/storage_error.h"
#include "storage/writer_thread.h"

namespace corvale::storage {

// The shared engine behind every Storage copy.
struct Engine {
  std::string path;
  std::shared_ptr<ReadPool> read_pool;
  std::shared_ptr<WriterDone> writer_done;
  PoisonMutex<std::optional<std::shared_ptr<QueueSender>>> writer_queue;
  PoisonMutex<std::optional<std::thread>> writer_thread;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<std::atomic<uint64_t>> commits;  // transactions the writer committed
  std::shared_ptr<WatchState> watches;             // the column watches' marks
  uint64_t serial = 0;                             // this open among the process's

  Engine() = default;
  Engine(const Engine&) = delete;
  ~Engine();
};

class Storage {
 public:
  const std::string& path() const { return engine_->path; }
  const std::shared_ptr<ReadPool>& read_pool() const { return engine_->read_pool; }
  const std::shared_ptr<WriterDone>& writer_done() const { return engine_->writer_done; }
  Engine& engine() const { return *engine_; }
  std::shared_ptr<Engine> share() const { return engine_; }

 private:
  friend Result<Storage, StorageError> open_storage(const std::string&, const StorageConfig&);
  explicit Storage(std::shared_ptr<Engine> e) : engine_(std::move(e)) {}
  std::shared_ptr<Engine> engine_;
};

Result<Storage, StorageError> open_storage(const std::string& path, const StorageConfig& config);

// The committed state of the catalogue as this process sees it: the token
// changes after every transaction the writer commits (before its requester
// hears of it) and differs between two opens. Read before a read, an
// unchanged token later means nothing was committed since: what the read
// found still holds. Only the engine writes the catalogue (the storage lock
// keeps other processes out).
struct CatalogueToken {
  uint64_t engine = 0;
  uint64_t commits = 0;
  friend bool operator==(const CatalogueToken&, const CatalogueToken&) = default;
};
CatalogueToken catalogue_token(const Storage& storage);

// The column watches' marks (storage/column_watch.h). Read after the token
// they are checked against.
WatchMarks watch_marks(const Storage& storage);

// Closes the engine now (what dropping the last copy does): later writes
// and leases fail with Closed. Safe to call more than once.
void close_storage(Engine& engine);
inline void close_storage(const Storage& storage) { close_storage(storage.engine()); }

template <class F>
using WriteValue = typename std::invoke_result_t<F&, sqlite3*>::value_type;

// A write submitted to the writer and not yet answered. get() waits for the
// answer; dropping it before the writer takes the job up means the job is
// skipped, once it has started its result is discarded.
template <class T>
class [[nodiscard]] PendingWrite {
 public:
  explicit PendingWrite(std::shared_ptr<ResultSlot<T>> slot) : slot_(std::move(slot)) {}
  // `first`: the job was first in line, so its answer is polled for briefly
  // before the requester sleeps.
  PendingWrite(std::shared_ptr<ResultSlot<T>> slot, bool first)
      : slot_(std::move(slot)), first_(first) {}
  PendingWrite(PendingWrite&&) noexcept = default;
  PendingWrite& operator=(PendingWrite&&) noexcept = default;
  ~PendingWrite() {
    if (slot_) slot_->drop_receiver();
  }
  Result<T, StorageError> get() && {
    auto slot = std::move(slot_);
    return slot->wait(first_);
  }

 private:
  std::shared_ptr<ResultSlot<T>> slot_;
  bool first_ = false;
};

// One write, built by write_transaction and sent by submit() or wait().
// Nothing is sent while it is only held, and the type cannot be ignored.
template <class F>
class [[nodiscard]] WriteRequest {
 public:
  using Value = WriteValue<F>;
  WriteRequest(Engine& engine, std::shared_ptr<Engine> keep, F closure,
               std::chrono::nanoseconds budget)
      : engine_(&engine), keep_(std::move(keep)), closure_(std::move(closure)), budget_(budget) {}

  // Sends the job, waiting for room in the queue. Poisoned or Closed when
  // it cannot be sent.
  Result<PendingWrite<Value>, StorageError> submit() && {
    std::shared_ptr<QueueSender> sender;
    {
      auto guard = engine_->writer_queue.lock();
      if (guard.poisoned()) return Err{StorageError{Poisoned{}}};
      if (!guard->has_value()) return Err{StorageError{Closed{}}};
      sender = **guard;
    }
    auto slot = std::make_shared<ResultSlot<Value>>();
    std::unique_ptr<WriteJob> job =
        std::make_unique<TypedWriteJob<Value, F>>(std::move(closure_), budget_, slot);
    bool first = false;
    if (!sender->queue().send(job, &first)) {
      job.reset();
      return Err{StorageError{Closed{}}};
    }
    return PendingWrite<Value>(std::move(slot), first);
  }

  // Sends the job and waits for its answer: the closure's value, its own
  // error after the rollback, or the writer's error.
  Result<Value, StorageError> wait() && {
    auto pending = std::move(*this).submit();
    if (!pending.ok()) return Err{std::move(pending).error()};
    return std::move(pending).value().get();
  }

 private:
  Engine* engine_;
  std::shared_ptr<Engine> keep_;
  F closure_;
  std::chrono::nanoseconds budget_;
};

// A write closure for the writer thread: `closure(sqlite3*)` returns
// Result<T, StorageError> and runs inside BEGIN IMMEDIATE under `budget`
// (kDefaultWriteBudget; kLongWriteBudget for the heavy writers). It must not
// run transaction control. Its error comes back unchanged after the
// rollback; an exception gives TaskPanicked, an overrun DeadlineExceeded.
template <class F>
WriteRequest<std::decay_t<F>> write_transaction(
    const Storage& storage, F&& closure, std::chrono::nanoseconds budget = kDefaultWriteBudget) {
  return WriteRequest<std::decay_t<F>>(storage.engine(), storage.share(), std::forward<F>(closure),
                                       budget);
}

// Hands `fn` to the process's blocking-task pool (Asio thread_pool).
void post_blocking_task(std::function<void()> fn);

// Whether the calling thread is running a task of that pool.
bool on_blocking_pool();

namespace detail {
// Called when a task of the pool asks the pool for more work and would wait
// for it: with every thread doing the same, nothing could ever run. Debug
// builds stop the program with a message; release builds return, and the
// caller runs the work itself.
void pool_task_waits_on_pool();
}  // namespace detail

template <class F>
using TaskValue = typename std::invoke_result_t<F&, const std::shared_ptr<ReadPool>&>::value_type;

namespace detail {
// The promise of one blocking task; a task destroyed before it ran (the
// pool stopped) answers BlockingTask instead of leaving its waiter hanging.
template <class T>
struct TaskPromise {
  std::promise<Result<T, StorageError>> promise;
  bool done = false;
  void set(Result<T, StorageError> r) {
    done = true;
    promise.set_value(std::move(r));
  }
  ~TaskPromise() {
    if (!done) promise.set_value(Err{StorageError{BlockingTask{"task was cancelled"}}});
  }
};
std::string describe_current_exception();
}  // namespace detail

// Runs `closure(read_pool)` as a blocking task and hands back its result.
// An exception in the closure, or a task dropped unrun, gives BlockingTask.
// Never call it from a task of the pool (a catalogue task): that task would
// wait on its own pool, and with all threads doing so every read hangs. A
// debug build stops there; a release build runs the closure on the calling
// thread instead.
template <class F>
std::future<Result<TaskValue<F>, StorageError>> run_storage_task(const Storage& storage,
                                                                 F closure) {
  using T = TaskValue<F>;
  auto state = std::make_shared<detail::TaskPromise<T>>();
  auto future = state->promise.get_future();
  if (on_blocking_pool()) {
    detail::pool_task_waits_on_pool();
    try {
      state->set(closure(storage.read_pool()));
    } catch (...) {
      state->set(Err{StorageError{BlockingTask{detail::describe_current_exception()}}});
    }
    return future;
  }
  auto fn = std::make_shared<F>(std::move(closure));
  post_blocking_task([state, fn, pool = storage.read_pool()]() mutable {
    try {
      state->set((*fn)(pool));
    } catch (...) {
      state->set(Err{StorageError{BlockingTask{detail::describe_current_exception()}}});
    }
  });
  return future;
}

template <class F>
using LeaseValue = typename std::invoke_result_t<F&, sqlite3*>::value_type;

// Runs `read(db)` as one blocking task on one read connection leased under
// `label` (the operation's qualified name) and waits for its result; the
// lease ends with the task, also on failure. The same rule as
// run_storage_task: never from a task of the pool.
template <class F>
Result<LeaseValue<F>, StorageError> read_leased(const Storage& storage, ReadLabel label, F read) {
  using T = LeaseValue<F>;
  return run_storage_task(
             storage,
             [label, read = std::move(read)](
                 const std::shared_ptr<ReadPool>& pool) mutable -> Result<T, StorageError> {
               auto lease = TRY(lease_read_connection(pool, label));
               return read(lease.connection());
             })
      .get();
}

}  // namespace corvale::storage
