#include "catalog/list_members.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "storage/id_list.h"

namespace corvale::catalog {

namespace {

using storage::Statement;
using storage::StorageError;

// An item's place in list order (ascending: the list reads it backwards).
struct MemberKey {
  int64_t created_ms = 0;
  int64_t id = 0;
  friend auto operator<=>(const MemberKey&, const MemberKey&) = default;
};

struct Entry {
  std::string key;
  storage::CatalogueToken token;
  std::vector<MemberKey> keys;  // ascending
};

struct Members {
  std::mutex mutex;
  std::deque<Entry> entries;  // oldest first
};

Members& members() {
  static Members* m = new Members();  // never destroyed: reads may run at exit
  return *m;
}

Result<std::vector<MemberKey>, StorageError> read_keys(sqlite3* db, const std::string& sql,
                                                       const storage::SqlParams& params) {
  auto stmt = TRY(Statement::prepare_bound(db, sql, params));
  std::vector<MemberKey> keys;
  while (TRY(stmt.step())) keys.push_back(MemberKey{stmt.column_int64(0), stmt.column_int64(1)});
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The kept entry of `key`, taken out of the cache while it is brought up to
// date, or nullopt.
std::optional<Entry> take_entry(const std::string& key, uint64_t engine) {
  Members& m = members();
  std::lock_guard lock(m.mutex);
  for (auto it = m.entries.begin(); it != m.entries.end(); ++it) {
    if (it->key != key) continue;
    if (it->token.engine != engine) {
      m.entries.erase(it);
      return std::nullopt;
    }
    Entry e = std::move(*it);
    m.entries.erase(it);
    return e;
  }
  return std::nullopt;
}

void keep_entry(Entry entry) {
  Members& m = members();
  std::lock_guard lock(m.mutex);
  std::erase_if(m.entries, [&](const Entry& e) { return e.key == entry.key; });
  size_t keys = entry.keys.size();
  for (const Entry& e : m.entries) keys += e.keys.size();
  while (!m.entries.empty() && (m.entries.size() >= kListMemberEntries || keys > kListMemberKeys)) {
    keys -= m.entries.front().keys.size();
    m.entries.pop_front();
  }
  if (entry.keys.size() <= kListMemberKeys) m.entries.push_back(std::move(entry));
}

// Some item ids, or none when they are too many to read one by one.
using FewIds = std::optional<std::vector<int64_t>>;

// The items to read again for `changed`: its items, and every item of the
// works they were or are in; nullopt when they are more than
// kMaxItemsReadAgain.
Result<FewIds, StorageError> items_to_read(sqlite3* db, const storage::ChangedItems& changed) {
  if (changed.ids.size() + changed.works.size() > kMaxItemsReadAgain) return FewIds();
  std::vector<int64_t> ids = changed.ids;
  std::string sql;
  if (!changed.works.empty())
    sql = "SELECT id FROM media_item WHERE work_id IN (" + storage::join_ids(changed.works) + ")";
  if (!changed.ids.empty()) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql +=
        "SELECT o.id FROM media_item c JOIN media_item o ON o.work_id=c.work_id WHERE c.id IN (" +
        storage::join_ids(changed.ids) + ")";
  }
  if (!sql.empty()) {
    auto stmt = TRY(Statement::prepare(db, sql));
    while (TRY(stmt.step())) {
      ids.push_back(stmt.column_int64(0));
      if (ids.size() > 2 * kMaxItemsReadAgain) return FewIds();
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() > kMaxItemsReadAgain) return FewIds();
  return FewIds(std::move(ids));
}

// The keys with those of `ids` read again: theirs dropped, those of the
// ids that the list holds now merged in.
Result<void, StorageError> read_again(sqlite3* db, const MemberLists& lists,
                                      const std::vector<int64_t>& ids,
                                      std::vector<MemberKey>& keys) {
  std::vector<MemberKey> now;
  if (!ids.empty()) {
    now = TRY(read_keys(db, lists.some_sql + " AND m.id IN (" + storage::join_ids(ids) + ")",
                        lists.params));
  }
  std::erase_if(
      keys, [&](const MemberKey& k) { return std::binary_search(ids.begin(), ids.end(), k.id); });
  std::vector<MemberKey> merged;
  merged.reserve(keys.size() + now.size());
  std::merge(keys.begin(), keys.end(), now.begin(), now.end(), std::back_inserter(merged));
  keys = std::move(merged);
  return {};
}

}  // namespace

Result<uint64_t, StorageError> count_members(sqlite3* db, const MemberLists& lists,
                                             const ListState& now, int64_t upper_created,
                                             int64_t upper_id) {
  const std::string key = list_key(lists.all_sql, lists.params);
  std::optional<Entry> entry = take_entry(key, now.token.engine);
  if (entry && !still_holds(now, entry->token)) {
    // Brought up to date with the items changed since, when only items'
    // own rows changed and not too many of them; else read whole.
    std::optional<storage::ChangedItems> changed;
    if (now.changes && entry->token.commits <= now.token.commits)
      changed = storage::changed_items_since(*now.changes, entry->token.commits, now.watches);
    FewIds ids;
    if (changed) ids = TRY(items_to_read(db, *changed));
    if (ids)
      TRY(read_again(db, lists, *ids, entry->keys));
    else
      entry.reset();
  }
  if (!entry) entry = Entry{key, now.token, TRY(read_keys(db, lists.all_sql, lists.params))};
  entry->token = now.token;
  const auto end =
      std::upper_bound(entry->keys.begin(), entry->keys.end(), MemberKey{upper_created, upper_id});
  const auto count = static_cast<uint64_t>(end - entry->keys.begin());
  keep_entry(std::move(*entry));
  return count;
}

}  // namespace corvale::catalog
