// The shared records of one scan: options, roots and their epochs, the
// progress record and the context that the walk, the fingerprint step, the
// batch commit and the vanish pass read.
//
// A ScanContext is built once per scan after the root registration and is
// read-only afterwards; the cancel flag is the only shared mutable state
// (one atomic boolean: anyone holding it may set it, nothing resets it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "scan/scan_error.h"
#include "storage/storage.h"

namespace corvale::scan {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool is_cancelled(const CancelFlag& f) { return f && f->load(std::memory_order_relaxed); }

// Called after every read that feeds a digest: the file's path, whether the
// digest is the full-file digest, the bytes read. An error aborts the digest.
using ReadCallback =
    std::function<Result<void, ScanError>(const std::string& path, bool full, uint64_t bytes)>;

inline constexpr uint8_t kDefaultMaxChangeRetries = 2;
inline constexpr uint8_t kLargestMaxChangeRetries = 8;

struct ScanOptions {
  std::shared_ptr<const ReadCallback> cancel_callback;  // none by default
  uint8_t max_change_retries = kDefaultMaxChangeRetries;
  // Reader threads of the fingerprint step; 0: the machine's count
  // (reader_threads()). The results are the same for any count.
  size_t reader_threads = 0;
};

// One library root as a scan sees it.
struct ScanRoot {
  std::string path;  // decoded from native_path
  int64_t id = 0;
  int64_t epoch = 0;  // last_scan_epoch as read, plus one when this scan advanced it
  friend bool operator==(const ScanRoot&, const ScanRoot&) = default;
};

struct RootRegistration {
  std::vector<ScanRoot> roots;  // ascending id, then the root inserted now
  int64_t root_id = 0;          // the scan root
};

enum class ScanStatus : uint8_t { Running = 0, Completed = 1, Failed = 2, Cancelled = 3 };

struct ScanProgress {
  ScanStatus status = ScanStatus::Running;
  std::optional<std::string> error_text;
  std::optional<std::string> notice_text;
  uint64_t discovered = 0;
  uint64_t indexed = 0;
  uint64_t inserted = 0;
  uint64_t changed = 0;
  uint64_t unchanged = 0;
  uint64_t file_errors = 0;
  uint64_t change_retries = 0;
  uint64_t archives = 0;
  uint64_t links_skipped = 0;
  uint64_t walk_errors = 0;
  uint64_t excluded = 0;
  uint64_t full_digests_offered = 0;
  uint64_t full_digest_rows = 0;
  uint64_t write_transactions = 0;
  uint64_t largest_transaction = 0;
  uint64_t probe_jobs = 0;
  uint64_t probe_marks = 0;
  // While the probe jobs run after the walk: those of the root still
  // waiting; 0 otherwise.
  uint64_t probe_waiting = 0;
  uint64_t folder_works_changed = 0;
  uint64_t marked_missing = 0;
};

struct ScanContext {
  RootRegistration registration;
  std::string root_path;  // canonical
  std::vector<std::string> excluded_roots;
  std::vector<std::string> exclude_patterns;
  storage::Storage storage;
  CancelFlag cancel;
  ScanOptions options;
};

}  // namespace corvale::scan
