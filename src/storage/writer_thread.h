// The writer: one thread, "media-sqlite-writer", owns the only read-write
// connection and runs every change as a queued job inside BEGIN IMMEDIATE
// with a time budget that SQLite enforces through a progress handler.
//
// This header holds the pieces shared by the requester side (storage.h)
// and the writer thread: the job interface, the one-shot result slot, the
// bounded queue and the WriterDone record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "storage/column_watch.h"
#include "storage/connection.h"
#include "storage/lock_file.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::storage {

struct MigrationOptions;

// The name of the writer in logs. Linux thread names hold 15 bytes, so the
// operating system sees kWriterThreadOsName.
inline constexpr const char* kWriterThreadName = "media-sqlite-writer";
inline constexpr const char* kWriterThreadOsName = "media-sqlite-wr";

inline constexpr std::chrono::milliseconds kDefaultWriteBudget{50};
inline constexpr std::chrono::milliseconds kLongWriteBudget{500};

// One queued write. run() may throw; the writer turns that into
// TaskPanicked. complete() is called once with the final outcome; a job
// destroyed without it tells its requester Closed.
class WriteJob {
 public:
  explicit WriteJob(std::chrono::nanoseconds budget) : budget_(budget) {}
  virtual ~WriteJob() = default;
  std::chrono::nanoseconds budget() const { return budget_; }
  // The requester stopped waiting: the job must not run.
  virtual bool requester_gone() const = 0;
  // Runs the closure; its value is kept until complete().
  virtual Result<void, StorageError> run(sqlite3* db) = 0;
  virtual void complete(std::optional<StorageError> error) = 0;

 private:
  std::chrono::nanoseconds budget_;
};

// How long each side of the hand-off polls before it sleeps. A thread put
// to sleep on a condition variable takes tens to hundreds of microseconds to
// wake (more on a virtual machine), several times the cost of a small write:
// the writer polls for the next job after each one, and a requester whose
// job was first in line polls for its answer, before either blocks.
inline constexpr std::chrono::microseconds kWriterPollSpan{100};
inline constexpr std::chrono::microseconds kAnswerPollSpan{200};

// Polls `done` (a cheap check, no lock) for up to `span`; true once it held.
template <class Done>
bool poll_for(std::chrono::microseconds span, Done done) {
  const auto until = std::chrono::steady_clock::now() + span;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

// The one-shot channel between a requester and the writer for one job.
template <class T>
struct ResultSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<T, StorageError>> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  // sender_gone, readable without the lock for the requester's poll.
  std::atomic<bool> answered{false};

  void deliver(Result<T, StorageError> r) {
    std::lock_guard<std::mutex> g(mutex);
    if (!receiver_gone) value.emplace(std::move(r));
    sender_gone = true;
    answered.store(true, std::memory_order_release);
    ready.notify_all();
  }
  void drop_sender() {
    std::lock_guard<std::mutex> g(mutex);
    sender_gone = true;
    answered.store(true, std::memory_order_release);
    ready.notify_all();
  }
  void drop_receiver() {
    std::lock_guard<std::mutex> g(mutex);
    receiver_gone = true;
    value.reset();
  }
  bool receiver_dropped() {
    std::lock_guard<std::mutex> g(mutex);
    return receiver_gone;
  }
  // Blocks until the writer answers; Closed when it never will. With `poll`
  // it first polls for the answer for kAnswerPollSpan.
  Result<T, StorageError> wait(bool poll = false) {
    if (poll) poll_for(kAnswerPollSpan, [&] { return answered.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> g(mutex);
    ready.wait(g, [&] { return sender_gone; });
    if (!value) return Err{StorageError{Closed{}}};
    Result<T, StorageError> r = std::move(*value);
    value.reset();
    return r;
  }
};

template <class T, class F>
class TypedWriteJob final : public WriteJob {
 public:
  TypedWriteJob(F closure, std::chrono::nanoseconds budget, std::shared_ptr<ResultSlot<T>> slot)
      : WriteJob(budget), closure_(std::move(closure)), slot_(std::move(slot)) {}
  ~TypedWriteJob() override {
    if (!completed_) slot_->drop_sender();
  }
  bool requester_gone() const override { return slot_->receiver_dropped(); }
  Result<void, StorageError> run(sqlite3* db) override {
    Result<T, StorageError> r = closure_(db);
    if (!r.ok()) return Err{std::move(r).error()};
    if constexpr (!std::is_void_v<T>) value_.emplace(std::move(r).value());
    return {};
  }
  void complete(std::optional<StorageError> error) override {
    completed_ = true;
    if (error) {
      slot_->deliver(Err{std::move(*error)});
    } else if constexpr (std::is_void_v<T>) {
      slot_->deliver(Result<void, StorageError>{});
    } else {
      slot_->deliver(std::move(*value_));
    }
  }

 private:
  struct Unit {};
  F closure_;
  std::shared_ptr<ResultSlot<T>> slot_;
  std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>> value_;
  bool completed_ = false;
};

// The bounded first-in-first-out queue of write jobs.
class WriteQueue {
 public:
  explicit WriteQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  // Waits for room. False (the job stays with the caller) once the
  // receiving end is gone. `first`, when given, tells whether the queue
  // held no other job (the writer takes this one up next).
  bool send(std::unique_ptr<WriteJob>& job, bool* first = nullptr);
  // The next job; null when every sender is gone and the queue is empty.
  // Polls for kWriterPollSpan before it sleeps.
  std::unique_ptr<WriteJob> receive();
  // The receiving end goes: queued jobs are dropped (their requesters get
  // Closed) and later sends fail.
  void close_receiver();
  void close_sender();
  size_t size();

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<std::unique_ptr<WriteJob>> jobs_;
  // Set with the mutex held whenever a job is queued or the senders go;
  // read without it by the writer's poll.
  std::atomic<bool> wake_{false};
  size_t capacity_;
  bool sender_open_ = true;
  bool receiver_open_ = true;
};

// The sending end; shared by the Storage handle and every submission in
// flight. The queue closes for the writer when the last share goes.
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<WriteQueue> q) : queue_(std::move(q)) {}
  ~QueueSender() { queue_->close_sender(); }
  QueueSender(const QueueSender&) = delete;
  QueueSender& operator=(const QueueSender&) = delete;
  WriteQueue& queue() { return *queue_; }

 private:
  std::shared_ptr<WriteQueue> queue_;
};

// Set once by the writer thread on its way out: true when it ended by an
// exception, false otherwise.
struct WriterDone {
  std::mutex mutex;
  std::optional<bool> flag;
  std::condition_variable cv;
};
void notify_writer_done(WriterDone& done, bool panicked);

// What the writer thread reports to open_storage: nothing (ready) or the
// error that stopped it. A promise destroyed unset means the thread died.
using ReadyChannel = std::promise<std::optional<StorageError>>;

struct WriterContext {
  ReadyChannel ready;
  std::string path;
  std::shared_ptr<WriterDone> done;
  std::shared_ptr<LockFile> lock;
  std::shared_ptr<WriteQueue> queue;
  std::shared_ptr<const Clock> clock;
  // Counts the transactions the writer committed.
  std::shared_ptr<std::atomic<uint64_t>> commits;
  // The column watches' marks (storage/column_watch.h); none: no watching.
  std::shared_ptr<WatchState> watches;
  std::chrono::milliseconds backup_time_limit{120'000};
  std::function<void(std::chrono::milliseconds)> backup_sleep;
};

// The body of the writer thread.
void run_writer_thread(WriterContext ctx);

// The writer side of one job on the writer's connection; `commits`, when
// given, counts a committed transaction, and `watcher` sets the marks of
// what it changed.
void execute_write_job(sqlite3* db, WriteJob& job, const Clock& clock,
                       std::atomic<uint64_t>* commits = nullptr,
                       ColumnWatcher* watcher = nullptr);

}  // namespace corvale::storage
