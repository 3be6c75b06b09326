#include "storage/writer_thread.h"

#include <pthread.h>
#include <sqlite3.h>

#include <cstdio>
#include <exception>

#include "storage/migrations.h"
#include "storage/statement.h"

namespace corvale::storage {

bool WriteQueue::send(std::unique_ptr<WriteJob>& job, bool* first) {
  std::unique_lock<std::mutex> g(mutex_);
  not_full_.wait(g, [&] { return !receiver_open_ || jobs_.size() < capacity_; });
  if (!receiver_open_) return false;
  if (first) *first = jobs_.empty();
  jobs_.push_back(std::move(job));
  wake_.store(true, std::memory_order_release);
  not_empty_.notify_one();
  return true;
}

std::unique_ptr<WriteJob> WriteQueue::receive() {
  poll_for(kWriterPollSpan, [&] { return wake_.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> g(mutex_);
  not_empty_.wait(g, [&] { return !jobs_.empty() || !sender_open_; });
  if (jobs_.empty()) return nullptr;
  std::unique_ptr<WriteJob> job = std::move(jobs_.front());
  jobs_.pop_front();
  if (jobs_.empty() && sender_open_) wake_.store(false, std::memory_order_relaxed);
  not_full_.notify_one();
  return job;
}

void WriteQueue::close_receiver() {
  std::deque<std::unique_ptr<WriteJob>> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    receiver_open_ = false;
    dropped.swap(jobs_);
    not_full_.notify_all();
  }
  // The jobs go outside the lock: each tells its requester Closed.
}

void WriteQueue::close_sender() {
  std::lock_guard<std::mutex> g(mutex_);
  sender_open_ = false;
  wake_.store(true, std::memory_order_release);
  not_empty_.notify_all();
}

size_t WriteQueue::size() {
  std::lock_guard<std::mutex> g(mutex_);
  return jobs_.size();
}

void notify_writer_done(WriterDone& done, bool panicked) {
  {
    std::lock_guard<std::mutex> g(done.mutex);
    done.flag = panicked;
  }
  done.cv.notify_all();
}

namespace {

struct Deadline {
  const Clock* clock;
  Clock::Monotonic at;
  bool passed() const { return clock->monotonic() >= at; }
};

// BEGIN IMMEDIATE and COMMIT run for every job: prepared once, from the
// connection's statement cache.
Result<void, StorageError> run_cached(sqlite3* db, const char* sql) {
  auto st = TRY(Statement::cached(db, sql));
  return st->run();
}

int progress_check(void* arg) { return static_cast<Deadline*>(arg)->passed() ? 1 : 0; }

bool is_interrupt(const StorageError& e) {
  const auto* s = e.get_if<Sqlite>();
  return s != nullptr && s->error.kind == SqliteError::Kind::Call &&
         s->error.code == SQLITE_INTERRUPT;
}

void log_overrun(std::chrono::nanoseconds budget) {
  std::fprintf(stderr, "%s: transaction ran past its %lldms budget; rolled back\n",
               kWriterThreadName,
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()));
}

}  // namespace

void execute_write_job(sqlite3* db, WriteJob& job, const Clock& clock,
                       std::atomic<uint64_t>* commits, ColumnWatcher* watcher) {
  if (job.requester_gone()) return;  // nothing runs; the job is dropped
  if (watcher) watcher->begin();

  Deadline deadline{&clock, clock.monotonic() + job.budget()};
  sqlite3_progress_handler(db, 1000, progress_check, &deadline);

  std::optional<StorageError> error;
  bool panicked = false;
  if (auto begin = run_cached(db, "BEGIN IMMEDIATE"); !begin.ok()) {
    error = std::move(begin).error();
  } else {
    try {
      auto r = job.run(db);
      if (!r.ok()) error = std::move(r).error();
    } catch (...) {
      panicked = true;
    }
  }

  if (!error && !panicked) {
    if (deadline.passed()) {
      error = StorageError{DeadlineExceeded{}};
    } else {
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
      // The items it changed are logged before the commit: a read that
      // sees the commit finds them (storage/column_watch.h).
      if (watcher && commits) watcher->committing(commits->load(std::memory_order_relaxed) + 1);
      auto commit = run_cached(db, "COMMIT");
      if (!in_autocommit(db)) (void)exec_batch(db, "ROLLBACK");
      if (!commit.ok()) {
        job.complete(std::move(commit).error());
      } else {
        // Counted before the requester hears of it: a read that starts after
        // the answer sees the new count. The watches' marks come first, so
        // that a reader that sees the new count also sees what it changed.
        if (watcher && commits) watcher->committed(commits->load(std::memory_order_relaxed) + 1);
        if (commits) commits->fetch_add(1, std::memory_order_release);
        job.complete(std::nullopt);
      }
      return;
    }
  }

  // Failure: roll back, drop the handler, roll back again if still open.
  if (!in_autocommit(db)) (void)exec_batch(db, "ROLLBACK");
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  if (!in_autocommit(db)) {
    auto second = exec_batch(db, "ROLLBACK");
    if (!second.ok()) error = std::move(second).error();
  }
  if (error && is_interrupt(*error) && deadline.passed()) error = StorageError{DeadlineExceeded{}};
  if (panicked) error = StorageError{TaskPanicked{}};
  if (error && error->is<DeadlineExceeded>()) log_overrun(job.budget());
  job.complete(std::move(error));
}

void run_writer_thread(WriterContext ctx) {
  pthread_setname_np(pthread_self(), kWriterThreadOsName);
  bool panicked = false;
  try {
    MigrationOptions options;
    options.clock = ctx.clock;
    options.backup_time_limit = ctx.backup_time_limit;
    options.sleep = ctx.backup_sleep;
    auto opened = open_writer_connection(ctx.path, options);
    if (!opened.ok()) {
      ctx.ready.set_value(std::move(opened).error());
    } else {
      Connection db = std::move(opened).value();
      // Goes before the connection it watches.
      std::unique_ptr<ColumnWatcher> watcher =
          ctx.watches ? ColumnWatcher::install(db.get(), ctx.watches) : nullptr;
      ctx.ready.set_value(std::nullopt);
      while (std::unique_ptr<WriteJob> job = ctx.queue->receive()) {
        execute_write_job(db.get(), *job, *ctx.clock, ctx.commits.get(), watcher.get());
        job.reset();
        if (!in_autocommit(db.get())) break;  // a transaction stayed open
      }
      // Closing the connection rolls back a transaction still open.
    }
  } catch (...) {
    panicked = true;
  }
  ctx.lock.reset();
  notify_writer_done(*ctx.done, panicked);
  // Queued jobs are dropped; their requesters receive Closed.
  ctx.queue->close_receiver();
  // ctx.ready goes with ctx: unset, open_storage sees WriterPanicked.
}

}  // namespace corvale::storage
