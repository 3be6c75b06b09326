// The per-connection caches behind Statement::cached: one registry of
// caches keyed by connection, each cache used only by the thread that holds
// its connection at the time.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/statement.h"

namespace corvale::storage {

struct StatementCacheEntry {
  std::string sql;
  Statement stmt;
  uint64_t last_use = 0;
  bool out = false;
};

namespace {

struct ConnectionCache {
  std::vector<std::unique_ptr<StatementCacheEntry>> entries;
  uint64_t uses = 0;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<sqlite3*, std::unique_ptr<ConnectionCache>> caches;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: connections may close at exit
  return *r;
}

ConnectionCache& cache_of(sqlite3* db) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.caches[db];
  if (!slot) slot = std::make_unique<ConnectionCache>();
  return *slot;
}

}  // namespace

Result<CachedStatement, StorageError> Statement::cached(sqlite3* db, std::string_view sql) {
  ConnectionCache& cache = cache_of(db);
  ++cache.uses;
  StatementCacheEntry* oldest = nullptr;
  for (auto& entry : cache.entries) {
    if (entry->sql == sql) {
      if (entry->out) return CachedStatement(TRY(prepare(db, sql)));
      entry->out = true;
      entry->last_use = cache.uses;
      return CachedStatement(&entry->stmt, entry.get());
    }
    if (!entry->out && (!oldest || entry->last_use < oldest->last_use)) oldest = entry.get();
  }
  Statement fresh = TRY(prepare(db, sql));
  if (cache.entries.size() >= kStatementCacheSize) {
    if (!oldest) return CachedStatement(std::move(fresh));  // every entry is out
    std::erase_if(cache.entries, [&](const auto& e) { return e.get() == oldest; });
  }
  cache.entries.push_back(std::make_unique<StatementCacheEntry>(
      StatementCacheEntry{std::string(sql), std::move(fresh), cache.uses, true}));
  StatementCacheEntry* entry = cache.entries.back().get();
  return CachedStatement(&entry->stmt, entry);
}

CachedStatement::CachedStatement(Statement owned) : stmt_(nullptr), entry_(nullptr) {
  owned_.emplace(std::move(owned));
  stmt_ = &*owned_;
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : stmt_(other.stmt_), entry_(other.entry_) {
  if (other.owned_) {
    owned_.emplace(std::move(*other.owned_));
    other.owned_.reset();
    stmt_ = &*owned_;
  }
  other.stmt_ = nullptr;
  other.entry_ = nullptr;
}

CachedStatement::~CachedStatement() {
  if (entry_ == nullptr) return;
  entry_->stmt.reset();
  entry_->out = false;
}

void drop_statement_cache(sqlite3* db) {
  std::unique_ptr<ConnectionCache> gone;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.caches.find(db);
    if (it == r.caches.end()) return;
    gone = std::move(it->second);
    r.caches.erase(it);
  }
  // The statements are finalized here, outside the registry's lock.
}

}  // namespace corvale::storage
