/*
 * Keeps the ids of recent works lists in memory for the whole process, each under a key made from
 * its SQL and bound parameters. The catalogue token stored with a list decides at lookup whether
 * it still holds, comes back with the items changed since, or counts as a miss. One mutex guards
 * the shared entries, which are bounded both in number and in total ids.
 */
#include "commands/browse/kept_work_lists.h"

#include <deque>
#include <mutex>
#include <type_traits>
#include <variant>

#include "base/hash.h"

namespace corvale::commands {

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

// The length prefix keeps neighbouring values apart: "a","bc" gives 1:a2:bc, while "ab","c" gives
// 2:ab1:c.
void append_sized(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out.append(bytes.data(), bytes.size());
}

// A long value (the duplicates bind a list of ids) stands in a key as its
// size and digest, so that a kept list does not hold a copy of it.
constexpr size_t kLongValueBytes = 1024;

void append_value(std::string& key, char tag, std::string_view bytes) {
  key += tag;
  if (bytes.size() <= kLongValueBytes) {
    append_sized(key, bytes);
    return;
  }
  // A short value has a digit right after its tag, so the 'h' keeps the two forms from colliding:
  // a text of 1025 bytes starts "th1025:" and ends with its digest.
  key += 'h';
  key += std::to_string(bytes.size());
  key += ':';
  const Blake3Digest d = blake3(bytes);
  key.append(reinterpret_cast<const char*>(d.data()), d.size());
}

// With no watches, only an equal token will do; otherwise a newer token is accepted if the watched
// marks show no change between the two.
bool holds(const KeptListState& now, const storage::CatalogueToken& kept) {
  if (kept == now.token) return true;
  return now.watches != 0 && storage::unchanged_since(now.marks, kept, now.token, now.watches);
}

}  // namespace

KeptListState kept_list_state(const storage::Storage& storage, uint32_t watches) {
  KeptListState s;
  s.token = storage::catalogue_token(storage);
  s.marks = storage::watch_marks(storage);
  s.watches = watches;
  s.changes = storage.engine().watches;
  return s;
}

std::string work_list_key(std::string_view sql, const storage::SqlParams& params) {
  std::string key;
  append_sized(key, sql);
  for (const storage::SqlParam& p : params) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            key += 'n';
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            key += 'i';
            append_sized(key, std::to_string(v));
          } else if constexpr (std::is_same_v<V, std::string>) {
            append_value(key, 't', v);
          } else {
            // The 'b' tag keeps a blob from matching a text parameter with the same bytes.
            append_value(key, 'b',
                         std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
          }
        },
        p);
  }
  return key;
}

// The ids with no change set mean the list is current, the ids with a change set mean it is out of
// date by those items, and an empty result is a miss. A hit does not move the entry, so eviction
// goes by when a list was kept, not by when it was last used.
FoundWorkList find_work_list(const std::string& key, const KeptListState& now) {
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  for (const Entry& e : l.entries) {
    if (e.key != key) continue;
    if (holds(now, e.token)) return FoundWorkList{e.ids, std::nullopt};
    // Commit positions are only compared within one engine, so a list kept under another engine is
    // a miss.
    if (now.watches == 0 || !now.changes || e.token.engine != now.token.engine) break;
    if (auto changed = storage::changed_items_since(*now.changes, e.token.commits, now.watches))
      return FoundWorkList{e.ids, std::move(changed)};
    break;
  }
  return FoundWorkList{};
}

void keep_work_list(const std::string& key, storage::CatalogueToken token, WorkIds ids) {
  // A null list, or one that alone exceeds the id limit, is not kept and pushes nothing out.
  if (!ids || ids->size() > kKeptWorkIds) return;
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  // The old entry for this key goes first, so it is not counted below and a key never appears
  // twice.
  std::erase_if(l.entries, [&](const Entry& e) { return e.key == key; });
  size_t held = ids->size();
  for (const Entry& e : l.entries) held += e.ids->size();
  // The total already includes the new list. With a limit of 100 ids, entries of 60 and 30 and a
  // new list of 50 make 140; dropping the oldest leaves 80, which fits. Once the deque is empty,
  // the check above guarantees that the new list fits.
  while (!l.entries.empty() && (l.entries.size() >= kKeptWorkLists || held > kKeptWorkIds)) {
    held -= l.entries.front().ids->size();
    l.entries.pop_front();
  }
  l.entries.push_back(Entry{key, token, std::move(ids)});
}

}  // namespace corvale::commands
