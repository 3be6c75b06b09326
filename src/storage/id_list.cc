#include "storage/id_list.h"

#include <unordered_set>

namespace corvale::storage {

Result<std::vector<int64_t>, Refusal> check_id_list(std::span<const int64_t> ids) {
  if (ids.empty() || ids.size() > kMaxIdListEntries) return Err{Refusal{kInvalidWorks}};
  std::vector<int64_t> out;
  out.reserve(ids.size());
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (id < 1) return Err{Refusal{kInvalidWorks}};
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

std::string join_ids(std::span<const int64_t> ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

}  // namespace corvale::storage
