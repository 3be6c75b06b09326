// ReadPool: the read-only connections of the catalogue, handed out as
// labelled leases. The connection returned last is leased first; a lease
// waits up to the checkout time-out for a free connection. Slow (2 s), busy
// on return and long-running (30 s) leases are written to the reads log
// beside the catalogue ("<catalogue>.reads.log", moved to ".old" above
// 262144 bytes). The pool and every lease hold a share of the storage lock.
//
//   auto lease = TRY(lease_read_connection(pool, "corvale::commands::list_works"));
//   sqlite3_prepare_v2(lease.connection(), ...);
//   // the lease ends with its scope and returns the connection
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "storage/connection.h"
#include "storage/lock_file.h"
#include "storage/storage_config.h"
#include "storage/storage_error.h"

namespace corvale::storage {

// The name of a call site, written to the reads log. Built only from a
// string literal (or another static array) so that it outlives every lease.
class ReadLabel {
 public:
  template <size_t N>
  constexpr ReadLabel(const char (&text)[N]) : text_(text, N - 1) {}
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

constexpr uint64_t kReadsLogLimit = 262144;

class ReadPool;

class ReadLease {
 public:
  ReadLease(ReadLease&& other) noexcept;
  ReadLease& operator=(ReadLease&&) = delete;
  ReadLease(const ReadLease&) = delete;
  ~ReadLease();  // return_read_connection

  // The leased connection; stops the program if the lease has ended.
  sqlite3* connection() const;
  uint64_t id() const { return id_; }
  std::string_view label() const { return label_; }

 private:
  friend Result<ReadLease, StorageError> lease_read_connection(const std::shared_ptr<ReadPool>&,
                                                               ReadLabel);
  ReadLease() = default;

  Connection connection_;
  std::string_view label_;
  uint64_t id_ = 0;
  std::shared_ptr<ReadPool> pool_;
  std::shared_ptr<LockFile> lock_;
  Clock::Monotonic start_{};
};

class ReadPool {
 public:
  const std::string& reads_log_path() const { return reads_log_path_; }
  // Marks the idle lock broken, as a holder that unwound would (tests).
  void poison_idle_lock() { idle_.poison(); }
  size_t idle_count();
  bool closed();

 private:
  friend Result<std::shared_ptr<ReadPool>, StorageError> open_read_pool(const std::string&,
                                                                        const StorageConfig&,
                                                                        std::shared_ptr<LockFile>);
  friend Result<ReadLease, StorageError> lease_read_connection(const std::shared_ptr<ReadPool>&,
                                                               ReadLabel);
  friend void close_read_pool(ReadPool&);
  friend class ReadLease;

  struct Idle {
    std::vector<Connection> stack;
    std::shared_ptr<LockFile> lock;
    bool closed = false;
  };
  struct Active {
    Clock::Monotonic start;
    std::string_view label;
    uint64_t id;
    bool reported;
  };

  void return_connection(Connection conn, std::string_view label, uint64_t id,
                         Clock::Monotonic start);
  void report_stale_leases();
  void append_reads_log(std::string_view label, std::chrono::nanoseconds held,
                        std::string_view tag);
  void wake_all_locked();

  std::string reads_log_path_;
  std::chrono::milliseconds checkout_timeout_{};
  std::chrono::milliseconds slow_read_threshold_{};
  std::chrono::milliseconds stale_lease_threshold_{};
  std::shared_ptr<const Clock> clock_;

  PoisonMutex<Idle> idle_;
  std::condition_variable idle_changed_;
  PoisonMutex<std::vector<Active>> active_;
  std::atomic<uint64_t> next_lease_id_{1};
  std::atomic<uint32_t> wake_counter_{0};
  std::mutex log_mutex_;  // one writer rotates or appends at a time
};

// Opens `config.read_connections` read-only connections on the catalogue,
// each with the connection settings and query_only. Takes over `lock`.
Result<std::shared_ptr<ReadPool>, StorageError> open_read_pool(const std::string& path,
                                                               const StorageConfig& config,
                                                               std::shared_ptr<LockFile> lock);

// Closed, ReaderTimeout or Poisoned when no lease can be given.
Result<ReadLease, StorageError> lease_read_connection(const std::shared_ptr<ReadPool>& pool,
                                                      ReadLabel label);

// Closes the idle connections and wakes every waiter; later leases fail with
// Closed and leases still out close their connections when they end.
void close_read_pool(ReadPool& pool);

}  // namespace corvale::storage
