#include "commands/media/duplicate_marks.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/media_filter_sql.h"
#include "json/arrays.h"
#include "storage/statement.h"

namespace corvale::commands {

using catalog::exact_duplicate_condition;
using catalog::NearDuplicateGroups;

using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

namespace {

// Union-find over media ids whose representative is the smallest member.
class DuplicateSets {
 public:
  int64_t find(int64_t id) {
    auto it = parent_.find(id);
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
                                                const std::vector<int64_t>& near_ids,
                                                const NearDuplicateGroups& near_groups) {
  if (rows.empty()) return {};
  std::vector<int64_t> page_ids;
  for (const auto& r : rows) page_ids.push_back(r.id);

  std::vector<int64_t> exact;
  {
    auto stmt = TRY(
        Statement::prepare_bound(db,
                                 "SELECT m.id FROM media_item m WHERE m.id IN (SELECT value FROM "
                                 "json_each(?1)) AND " +
                                     exact_duplicate_condition(),
                                 SqlParams{json::int_array(page_ids)}));
    while (TRY(stmt.step())) exact.push_back(TRY(stmt.integer(0)));
  }
  for (auto& r : rows) {
    if (std::find(exact.begin(), exact.end(), r.id) != exact.end())
      r.duplicate = "exact";
    else if (std::binary_search(near_ids.begin(), near_ids.end(), r.id))
      r.duplicate = "near";
  }

  DuplicateSets sets;
  {
    auto stmt = TRY(Statement::prepare_bound(
        db,
        "SELECT DISTINCT fp.algorithm,fp.digest,f.byte_size,f.media_id FROM file_entry f JOIN "
        "fingerprint fp ON fp.file_id=f.id AND fp.file_revision=f.revision WHERE "
        "f.state='present' AND fp.algorithm='blake3' "
        "AND EXISTS(SELECT 1 FROM fingerprint op JOIN file_entry o ON o.id=op.file_id AND "
        "o.revision=op.file_revision WHERE o.state='present' AND op.algorithm=fp.algorithm AND "
        "op.digest=fp.digest AND o.byte_size=f.byte_size AND o.media_id<>f.media_id) "
        "ORDER BY fp.algorithm,fp.digest,f.byte_size,f.media_id",
        SqlParams{}));
    std::string last_algorithm;
    std::string last_digest;
    int64_t last_size = -1;
    bool have_last = false;
    std::vector<int64_t> group;
    auto flush = [&] {
      sets.join_all(group);
      group.clear();
    };
    while (TRY(stmt.step())) {
      std::string algorithm = TRY(stmt.text(0));
      std::string digest = stmt.column_bytes(1);
      const int64_t size = TRY(stmt.integer(2));
      const int64_t media = TRY(stmt.integer(3));
      if (!have_last || algorithm != last_algorithm || digest != last_digest || size != last_size) {
        flush();
        last_algorithm = std::move(algorithm);
        last_digest = std::move(digest);
        last_size = size;
        have_last = true;
      }
      group.push_back(media);
    }
    flush();
  }
  for (const auto& g : near_groups) sets.join_all(g);

  for (auto& r : rows)
    if (r.duplicate) r.duplicate_group = sets.find(r.id);
  return {};
}

}  // namespace corvale::commands
