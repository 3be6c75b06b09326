/*
 * Backs the undo of a cancel with a bounded, mutex-guarded list of row sets. Remembering replaces
 * the key's earlier set and appends at the back; taking moves the rows out, so a second take of
 * the same key finds nothing. The free functions forward to one process-wide instance.
 */
#include "translation/requests/withdrawn_requests.h"

#include <algorithm>
#include <utility>

namespace corvale::translation::requests {

void WithdrawnMemory::remember(RestoreKey key, std::vector<WantedRow> rows) {
  WithdrawnSet set{key, std::move(rows)};
  std::lock_guard lock(mu_);
  std::erase_if(sets_, [&key](const WithdrawnSet& s) { return s.key == key; });
  // One pop is enough: each call adds one set at most, so the list never exceeds 16.
  if (sets_.size() >= kWithdrawnSetLimit) sets_.pop_front();
  sets_.push_back(std::move(set));
}

std::optional<std::vector<WantedRow>> WithdrawnMemory::take(RestoreKey key) {
  std::optional<std::vector<WantedRow>> out;
  std::lock_guard lock(mu_);
  auto found =
      std::find_if(sets_.begin(), sets_.end(), [&key](const WithdrawnSet& s) { return s.key == key; });
  // No set gives nullopt; a set remembered without rows gives an empty vector.
  if (found == sets_.end()) return out;
  out = std::move(found->rows);
  sets_.erase(found);
  return out;
}

void WithdrawnMemory::clear() {
  std::lock_guard lock(mu_);
  sets_.clear();
}

size_t WithdrawnMemory::size() {
  std::lock_guard lock(mu_);
  return sets_.size();
}

WithdrawnMemory& withdrawn_requests() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static WithdrawnMemory* memory = new WithdrawnMemory();
  return *memory;
}

void remember_withdrawn_requests(RestoreKey key, std::vector<WantedRow> rows) {
  withdrawn_requests().remember(key, std::move(rows));
}

std::optional<std::vector<WantedRow>> take_withdrawn_requests(RestoreKey key) {
  return withdrawn_requests().take(key);
}

}  // namespace corvale::translation::requests
