#include "catalog/kept_work_lists.h"

#include <deque>
#include <mutex>

namespace corvale::catalog {

namespace {

struct Entry {
  std::string key;
  storage::CatalogueToken token;
  WorkIds ids;
};

struct Lists {
  std::mutex mutex;
  std::deque<Entry> entries;  // oldest first
};

Lists& lists() {
  static Lists* l = new Lists();  // never destroyed: reads may run at exit
  return *l;
}

}  // namespace

FoundWorkList find_work_list(const std::string& key, const ListState& now) {
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  for (const Entry& e : l.entries) {
    if (e.key != key) continue;
    if (still_holds(now, e.token)) return FoundWorkList{e.ids, std::nullopt};
    if (now.watches == 0 || !now.changes || e.token.engine != now.token.engine) break;
    if (auto changed = storage::changed_rows_since(*now.changes, e.token.commits, now.watches))
      return FoundWorkList{e.ids, std::move(changed)};
    break;
  }
  return FoundWorkList{};
}

void keep_work_list(const std::string& key, storage::CatalogueToken token, WorkIds ids) {
  if (!ids || ids->size() > kKeptWorkIds) return;
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  std::erase_if(l.entries, [&](const Entry& e) { return e.key == key; });
  size_t held = ids->size();
  for (const Entry& e : l.entries) held += e.ids->size();
  while (!l.entries.empty() && (l.entries.size() >= kKeptWorkLists || held > kKeptWorkIds)) {
    held -= l.entries.front().ids->size();
    l.entries.pop_front();
  }
  l.entries.push_back(Entry{key, token, std::move(ids)});
}

}  // namespace corvale::catalog
