/*
 * Marks the rows of a page by binary search in the exact and near id lists, which must therefore
 * be ascending. A union-find built afresh on each call then joins the exact and near groups, so
 * sets that share an item become one. Marked rows take their set's smallest id.
 */
#include "catalog/duplicate_marks.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace corvale::catalog {

using catalog::DuplicateSets;
using catalog::ExactDuplicates;
using catalog::read_exact_duplicates;

using storage::StorageError;

namespace {

// Union-find over media ids whose representative is the smallest member.
class JoinedSets {
 public:
  int64_t find(int64_t id) {
    auto it = parent_.find(id);
    // An id never joined is its own set; looking it up adds no entry.
    if (it == parent_.end()) return id;
    int64_t root = id;
    while (true) {
      auto p = parent_.find(root);
      if (p == parent_.end() || p->second == root) break;
      root = p->second;
    }
    // Path compression.
    int64_t cur = id;
    while (cur != root) {
      int64_t& next = parent_[cur];
      const int64_t after = next;
      next = root;
      cur = after;
    }
    return root;
  }
  void join(int64_t a, int64_t b) {
    const int64_t ra = find(a);
    const int64_t rb = find(b);
    if (ra == rb) return;
    // The smaller root stays root, which keeps the representative minimal: joining {3,7} then
    // {5,7} finds roots 5 and 3, hangs 5 under 3, and all three ids yield 3.
    const int64_t lo = std::min(ra, rb);
    const int64_t hi = std::max(ra, rb);
    parent_[hi] = lo;
    parent_.try_emplace(lo, lo);
  }
  void join_all(const std::vector<int64_t>& group) {
    for (size_t i = 1; i < group.size(); ++i) join(group[0], group[i]);
  }

 private:
  std::unordered_map<int64_t, int64_t> parent_;
};

}  // namespace

Result<void, StorageError> mark_page_duplicates(sqlite3* db, std::vector<records::MediaRow>& rows,
                                                const DuplicateSets& sets) {
  if (rows.empty()) return {};
  std::shared_ptr<const ExactDuplicates> exact = sets.exact;
  if (!exact) exact = std::make_shared<const ExactDuplicates>(TRY(read_exact_duplicates(db)));
  for (auto& r : rows) {
    // Exact is tested first, so an item in both lists is marked "exact".
    if (std::binary_search(exact->listed.begin(), exact->listed.end(), r.id))
      r.duplicate = "exact";
    else if (std::binary_search(sets.near.ids.begin(), sets.near.ids.end(), r.id))
      r.duplicate = "near";
  }
  JoinedSets joined;
  for (const auto& g : exact->groups) joined.join_all(g);
  for (const auto& g : sets.near.groups) joined.join_all(g);
  // An item can be in an exact group through a non-primary file alone; unless listed or near, it
  // gets no group here, though its id may still be the one other rows carry.
  for (auto& r : rows)
    if (r.duplicate) r.duplicate_group = joined.find(r.id);
  return {};
}

}  // namespace corvale::catalog
