/*
 * Reads the catalogue's tag keys into a shared immutable set and reuses it across calls while it
 * is fresh. A cached get compares tag generation, path and age under the mutex, and otherwise runs
 * the reader and replaces the one entry. The mutex isn't held during the read, so calls that miss
 * at the same time may each read, and the last to finish stores its set.
 */
#include "jobs/analysis/vocabulary.h"

#include <filesystem>

#include "catalog/tag_rating_sql.h"
#include "storage/read_pool.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::jobs {

namespace {

constexpr char kReadLabel[] = "corvale::jobs::vocabulary";

// Compares path elements as text, so "a//b" equals "a/b", but links and ".." are not resolved.
bool same_path(const std::string& a, const std::string& b) {
  return std::filesystem::path(a) == std::filesystem::path(b);
}

}  // namespace

std::string vocabulary_sql() {
  return "SELECT canonical_key FROM tag t WHERE (" + catalog::wd14_rating_filter_sql("t") +
         ") AND (t.namespace<>'transcript' OR EXISTS(SELECT 1 FROM manual_tag m WHERE "
         "m.tag_id=t.id AND m.accepted=1)) LIMIT " +
         std::to_string(kVocabularyRowLimit);
}

Result<SharedVocabulary, storage::StorageError> read_vocabulary(const storage::Storage& storage) {
  return storage::read_leased(storage, kReadLabel,
                              [](sqlite3* db) -> Result<SharedVocabulary, storage::StorageError> {
                                auto st = TRY(storage::Statement::prepare(db, vocabulary_sql()));
                                auto keys = std::make_shared<VocabularySet>();
                                while (TRY(st.step())) keys->insert(TRY(st.text(0)));
                                return SharedVocabulary(std::move(keys));
                              });
}

VocabularyCache::VocabularyCache(std::shared_ptr<const Clock> clock, Reader reader)
    : clock_(std::move(clock)), reader_(std::move(reader)) {}

Result<SharedVocabulary, storage::StorageError> VocabularyCache::get(
    const storage::Storage& storage) {
  // Taken before the read: if the generation moves while reading, the entry holds the old number
  // and the next call reads again.
  const uint64_t generation = storage::tag_generation();
  {
    std::lock_guard lock(mutex_);
    // The cast drops fractions, so an entry aged 59.9 s still counts and one aged 60 s doesn't.
    if (entry_ && entry_->generation == generation &&
        same_path(entry_->database_path, storage.path()) &&
        std::chrono::duration_cast<std::chrono::seconds>(clock_->monotonic() - entry_->read_at) <=
            kVocabularyMaxAge)
      return entry_->keys;
  }
  SharedVocabulary keys = TRY(reader_(storage));
  std::lock_guard lock(mutex_);
  entry_ = Entry{storage.path(), clock_->monotonic(), generation, keys};
  return keys;
}

Result<SharedVocabulary, storage::StorageError> vocabulary(const storage::Storage& storage) {
  static VocabularyCache cache(system_clock());
  return cache.get(storage);
}

}  // namespace corvale::jobs
