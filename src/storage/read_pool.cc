#include "storage/read_pool.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvale::storage {

namespace {

std::chrono::nanoseconds elapsed(const Clock& clock, Clock::Monotonic start) {
  auto now = clock.monotonic();
  return now > start ? now - start : std::chrono::nanoseconds(0);
}

}  // namespace

Result<std::shared_ptr<ReadPool>, StorageError> open_read_pool(const std::string& path,
                                                               const StorageConfig& config,
                                                               std::shared_ptr<LockFile> lock) {
  std::vector<Connection> connections;
  for (uint32_t i = 0; i < config.read_connections; ++i) {
    Connection db = TRY(open_connection(path, kReaderOpenFlags));
    TRY(apply_connection_pragmas(db.get()));
    TRY(exec_batch(db.get(), "PRAGMA query_only = ON;"));
    connections.push_back(std::move(db));
  }
  auto pool = std::shared_ptr<ReadPool>(new ReadPool());
  pool->reads_log_path_ = path + ".reads.log";
  pool->checkout_timeout_ = config.checkout_timeout;
  pool->slow_read_threshold_ = config.slow_read_threshold;
  pool->stale_lease_threshold_ = config.stale_lease_threshold;
  pool->clock_ = config.clock ? config.clock : system_clock();
  {
    auto idle = pool->idle_.lock();
    idle->stack = std::move(connections);
    idle->lock = std::move(lock);
  }
  return pool;
}

size_t ReadPool::idle_count() { return idle_.lock()->stack.size(); }
bool ReadPool::closed() { return idle_.lock()->closed; }

void ReadPool::wake_all_locked() {
  wake_counter_.fetch_add(1);
  idle_changed_.notify_all();
}

Result<ReadLease, StorageError> lease_read_connection(const std::shared_ptr<ReadPool>& pool,
                                                      ReadLabel label) {
  const Clock& clock = *pool->clock_;
  const auto deadline = clock.monotonic() + pool->checkout_timeout_;
  auto idle = pool->idle_.lock();
  for (;;) {
    if (idle.poisoned()) return Err{StorageError{Poisoned{}}};
    if (idle->closed) return Err{StorageError{Closed{}}};
    if (!idle->stack.empty()) {
      Connection conn = std::move(idle->stack.back());
      idle->stack.pop_back();
      if (!idle->lock) return Err{StorageError{Closed{}}};  // conn closes here
      std::shared_ptr<LockFile> lock = idle->lock;
      idle.lock().unlock();

      pool->report_stale_leases();
      ReadLease lease;
      lease.id_ = pool->next_lease_id_.fetch_add(1);
      lease.start_ = clock.monotonic();
      lease.label_ = label.text();
      lease.connection_ = std::move(conn);
      lease.pool_ = pool;
      lease.lock_ = std::move(lock);
      {
        auto active = pool->active_.lock();
        if (!active.poisoned()) active->push_back({lease.start_, lease.label_, lease.id_, false});
      }
      return lease;
    }
    auto now = clock.monotonic();
    auto remaining = deadline > now ? deadline - now : std::chrono::nanoseconds(0);
    if (remaining <= std::chrono::nanoseconds(0)) {
      idle.lock().unlock();
      pool->report_stale_leases();
      return Err{StorageError{ReaderTimeout{}}};
    }
    // Sleep until a return or close moves the wake counter, or the time is up.
    const uint32_t seen = pool->wake_counter_.load();
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    if (wait.count() >= 4294967295LL) {
      pool->idle_changed_.wait(idle.lock(), [&] { return pool->wake_counter_.load() != seen; });
    } else {
      pool->idle_changed_.wait_for(idle.lock(), wait,
                                   [&] { return pool->wake_counter_.load() != seen; });
    }
  }
}

ReadLease::ReadLease(ReadLease&& o) noexcept
    : connection_(std::move(o.connection_)),
      label_(o.label_),
      id_(o.id_),
      pool_(std::move(o.pool_)),
      lock_(std::move(o.lock_)),
      start_(o.start_) {}

ReadLease::~ReadLease() {
  if (pool_ && connection_) pool_->return_connection(std::move(connection_), label_, id_, start_);
  // The pool and the lock share go after the connection is back.
  pool_.reset();
  lock_.reset();
}

sqlite3* ReadLease::connection() const {
  if (!connection_) {
    std::fputs("leased connection exists until drop\n", stderr);
    std::abort();
  }
  return connection_.get();
}

void ReadPool::return_connection(Connection conn, std::string_view label, uint64_t id,
                                 Clock::Monotonic start) {
  {
    auto active = active_.lock();
    if (!active.poisoned()) std::erase_if(*active, [&](const Active& a) { return a.id == id; });
  }
  const auto held = elapsed(*clock_, start);
  if (held >= slow_read_threshold_) append_reads_log(label, held, "slow-read");

  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.get(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.get(), s)) {
    if (sqlite3_stmt_busy(s)) {
      append_reads_log(label, held, "busy-on-return");
      break;
    }
  }

  bool rollback_failed = false;
  if (!in_autocommit(conn.get())) rollback_failed = !exec_batch(conn.get(), "ROLLBACK").ok();

  // Poisoning of the idle lock is ignored: the connection is pooled or closed.
  auto idle = idle_.lock();
  if (rollback_failed) {
    idle->closed = true;
    idle->stack.clear();
    conn.reset();
  } else if (idle->closed) {
    conn.reset();
  } else {
    idle->stack.push_back(std::move(conn));
  }
  wake_all_locked();
}

void ReadPool::report_stale_leases() {
  std::vector<std::pair<std::string_view, std::chrono::nanoseconds>> noted;
  {
    auto active = active_.lock();
    if (active.poisoned()) return;
    for (Active& a : *active) {
      if (a.reported) continue;
      auto age = elapsed(*clock_, a.start);
      if (age >= stale_lease_threshold_) {
        a.reported = true;
        noted.emplace_back(a.label, age);
      }
    }
  }
  for (const auto& [label, age] : noted) append_reads_log(label, age, "still-reading");
}

void ReadPool::append_reads_log(std::string_view label, std::chrono::nanoseconds held,
                                std::string_view tag) {
  std::lock_guard<std::mutex> hold(log_mutex_);
  std::error_code ec;
  auto size = std::filesystem::file_size(reads_log_path_, ec);
  if (!ec && size > kReadsLogLimit)
    std::filesystem::rename(reads_log_path_, reads_log_path_ + ".old", ec);

  int64_t now_ms = clock_->now_ms();
  if (now_ms < 0) now_ms = 0;
  std::FILE* f = std::fopen(reads_log_path_.c_str(), "ae");
  if (f == nullptr) return;
  std::string line = std::to_string(now_ms);
  line += ' ';
  line += tag;
  line += ' ';
  line += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
  line += " ms ";
  line += label;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void close_read_pool(ReadPool& pool) {
  auto idle = pool.idle_.lock();
  idle->closed = true;
  idle->stack.clear();
  idle->lock.reset();
  pool.wake_all_locked();
}

}  // namespace corvale::storage
