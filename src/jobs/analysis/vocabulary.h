// The tag vocabulary: the canonical keys of the catalogue's tags that a
// transcript word may match to become a keyword even when it occurs once.
// A key belongs when at least one tag with that key is neither one of the
// image tagger's four rating tags nor a `transcript` tag no media has
// accepted. At most kVocabularyRowLimit rows are read (in the database's
// scan order).
//
// Reads go through a cache of one entry, kept for at most 59 whole seconds
// and only while the tag generation (storage/tag_generation.h) and the
// catalogue path are those of the read. A failed read keeps the old entry,
// but a stale entry is never handed out: the next call reads again.
//
//   auto vocab = vocabulary(storage);       // the process-wide cache
//   if (!vocab.ok()) return Err{vocab.error()};
//   auto keywords = transcript_keywords(texts, **vocab);
//
// Calls block on a catalogue read task: never call them from a task of the
// blocking pool.
#pragma once  // Map: docs/architecture.md#jobs

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/analysis/vocabulary_set.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

using SharedVocabulary = std::shared_ptr<const VocabularySet>;

inline constexpr int64_t kVocabularyRowLimit = 20000;
inline constexpr std::chrono::seconds kVocabularyMaxAge{59};

// The statement of a fresh read.
std::string vocabulary_sql();

// A fresh read, without the cache: the key set, or the read's storage error
// ("blocking task failed: ..." when the task itself failed).
Result<SharedVocabulary, storage::StorageError> read_vocabulary(const storage::Storage& storage);

class VocabularyCache {
 public:
  using Reader =
      std::function<Result<SharedVocabulary, storage::StorageError>(const storage::Storage&)>;

  // `clock` gives the monotonic instants that age the entry; `reader` makes
  // the fresh reads.
  explicit VocabularyCache(std::shared_ptr<const Clock> clock, Reader reader = read_vocabulary);

  Result<SharedVocabulary, storage::StorageError> get(const storage::Storage& storage);

 private:
  struct Entry {
    std::string database_path;
    Clock::Monotonic read_at;
    uint64_t generation = 0;
    SharedVocabulary keys;
  };

  std::shared_ptr<const Clock> clock_;
  Reader reader_;
  std::mutex mutex_;
  std::optional<Entry> entry_;
};

// The process-wide cache on the system clock.
Result<SharedVocabulary, storage::StorageError> vocabulary(const storage::Storage& storage);

}  // namespace corvale::jobs
