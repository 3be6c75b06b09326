#include "catalog/list_positions.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace corvale::catalog {

namespace {

struct List {
  std::string key;
  storage::CatalogueToken token;
  std::vector<ListMark> marks;  // ascending rows
};

struct Lists {
  std::mutex mutex;
  std::deque<List> lists;  // oldest first
};

Lists& lists() {
  static Lists* l = new Lists();  // never destroyed: reads may run at exit
  return *l;
}

}  // namespace

std::optional<ListMark> nearest_list_mark(const std::string& key, const ListState& now,
                                          uint64_t row) {
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  for (const List& list : l.lists) {
    if (list.key != key || !still_holds(now, list.token)) continue;
    auto after = std::upper_bound(list.marks.begin(), list.marks.end(), row,
                                  [](uint64_t r, const ListMark& m) { return r < m.row; });
    if (after == list.marks.begin()) return std::nullopt;
    return *std::prev(after);
  }
  return std::nullopt;
}

void add_list_mark(const std::string& key, const ListState& now, const ListMark& mark) {
  const storage::CatalogueToken token = now.token;
  if (mark.row == 0 || mark.row % kListMarkStride != 0) return;
  Lists& l = lists();
  std::lock_guard lock(l.mutex);
  auto it = std::find_if(l.lists.begin(), l.lists.end(),
                         [&](const List& list) { return list.key == key; });
  if (it != l.lists.end() && it->token != token) {
    if (still_holds(now, it->token)) {
      it->token = token;  // nothing the list reads changed since
    } else {
      l.lists.erase(it);  // read under an older catalogue
      it = l.lists.end();
    }
  }
  if (it == l.lists.end()) {
    if (l.lists.size() >= kListMarkLists) l.lists.pop_front();
    l.lists.push_back(List{key, token, {}});
    it = std::prev(l.lists.end());
  }
  auto at = std::lower_bound(it->marks.begin(), it->marks.end(), mark.row,
                             [](const ListMark& m, uint64_t r) { return m.row < r; });
  if (at != it->marks.end() && at->row == mark.row) return;
  it->marks.insert(at, mark);
}

}  // namespace corvale::catalog
