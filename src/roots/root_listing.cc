#include "roots/root_listing.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "catalog/catalog_rows.h"
#include "roots/roots_catalogue.h"
#include "scan/paths.h"
#include "storage/awaited.h"

namespace corvale::roots {

std::vector<RootListEntry> place_roots(const std::vector<StoredRoot>& roots) {
  // Each root's components are taken once; every pair is then compared on
  // them (the listing is quadratic in the number of roots).
  std::vector<std::vector<std::string_view>> components;
  components.reserve(roots.size());
  for (const StoredRoot& r : roots) components.push_back(scan::path_components(r.path));
  auto inside = [&](size_t i, size_t j) {  // root i's folder lies inside root j's
    const auto& a = components[i];
    const auto& b = components[j];
    return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
  };

  std::vector<RootListEntry> out;
  out.reserve(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    RootListEntry entry;
    entry.id = roots[i].id;
    entry.name = roots[i].name;
    entry.available = roots[i].available;
    entry.group_id = roots[i].group_id;
    std::optional<size_t> nearest;
    for (size_t j = 0; j < roots.size(); ++j) {
      if (j == i || !inside(i, j)) continue;
      ++entry.depth;
      // Later rows win ties, so >= keeps the last of the deepest.
      if (!nearest || components[j].size() >= components[*nearest].size()) nearest = j;
    }
    if (nearest) entry.parent_id = roots[*nearest].id;
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<RootListEntry>, storage::StorageError> list_root_entries(sqlite3* db) {
  std::vector<catalog::RootRow> rows = TRY(catalog::read_root_rows(db));
  // Paths are decoded after the rows are collected; the first bad one fails.
  std::vector<std::string> paths = TRY(catalog::root_paths(rows));
  std::vector<StoredRoot> roots;
  roots.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    roots.push_back(StoredRoot{.id = rows[i].id,
                               .name = std::move(rows[i].display_name),
                               .available = rows[i].available,
                               .path = std::move(paths[i]),
                               .group_id = rows[i].parent_root_id});
  }
  return place_roots(roots);
}

// Each call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<Result<std::vector<RootListEntry>, storage::StorageError>> list_roots(
    storage::Storage storage) {
  auto read = [](const ReadPoolRef& pool)
      -> Result<std::vector<RootListEntry>, storage::StorageError> {
    auto lease = storage::lease_read_connection(pool, kListRootsLabel);
    if (!lease) return Err{std::move(lease).error()};
    return list_root_entries(lease->connection());
  };
  auto entries_call = storage::catalogue_task(std::move(storage), std::move(read));
  co_return co_await std::move(entries_call);
}

}  // namespace corvale::roots
