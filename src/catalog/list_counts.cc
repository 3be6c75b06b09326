#include "catalog/list_counts.h"

#include <deque>
#include <mutex>

namespace corvale::catalog {

namespace {

struct Entry {
  std::string key;
  storage::CatalogueToken token;
  uint64_t count = 0;
};

struct Counts {
  std::mutex mutex;
  std::deque<Entry> entries;  // oldest first
};

Counts& counts() {
  static Counts* c = new Counts();  // never destroyed: reads may run at exit
  return *c;
}

}  // namespace

std::optional<uint64_t> find_list_count(const std::string& key, const ListState& now) {
  Counts& c = counts();
  std::lock_guard lock(c.mutex);
  for (const Entry& e : c.entries) {
    if (e.key == key && still_holds(now, e.token)) return e.count;
  }
  return std::nullopt;
}

void keep_list_count(const std::string& key, storage::CatalogueToken token, uint64_t count) {
  Counts& c = counts();
  std::lock_guard lock(c.mutex);
  std::erase_if(c.entries, [&](const Entry& e) { return e.key == key; });
  if (c.entries.size() >= kListCountEntries) c.entries.pop_front();
  c.entries.push_back(Entry{key, token, count});
}

}  // namespace corvale::catalog
