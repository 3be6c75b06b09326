// The memory of withdrawn requests behind the queue panel's undo: when a
// cancel names exactly one media item or exactly one work, the request
// values it took away are kept under that key until a restore takes them.
//
// The memory lives in the process only (empty after a restart) and holds at
// most 16 sets, the most recent keys, one set per key. One lock guards it;
// it is held only while the list is searched or changed.
//
//   remember_withdrawn_requests({RestoreKind::Work, 5}, rows);
//   auto rows = take_withdrawn_requests({RestoreKind::Work, 5});  // none: nothing kept
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "translation/requests/queue_rows.h"

namespace corvale::translation::requests {

enum class RestoreKind : int { Media = 0, Work = 1 };

struct RestoreKey {
  RestoreKind kind = RestoreKind::Media;
  int64_t id = 0;
  friend bool operator==(const RestoreKey&, const RestoreKey&) = default;
};

// The rows of one key, in the order the catalogue gave them.
struct WithdrawnSet {
  RestoreKey key;
  std::vector<WantedRow> rows;
};

inline constexpr size_t kWithdrawnSetLimit = 16;

class WithdrawnMemory {
 public:
  // Drops the set of `key`, then the oldest set while 16 or more remain,
  // then appends the new set.
  void remember(RestoreKey key, std::vector<WantedRow> rows);
  // The rows of `key`, removed from the memory; none when no set has it.
  std::optional<std::vector<WantedRow>> take(RestoreKey key);
  // Forgets every set.
  void clear();
  size_t size();

 private:
  std::mutex mu_;
  std::deque<WithdrawnSet> sets_;  // oldest first
};

// The process-wide memory.
WithdrawnMemory& withdrawn_requests();

void remember_withdrawn_requests(RestoreKey key, std::vector<WantedRow> rows);
std::optional<std::vector<WantedRow>> take_withdrawn_requests(RestoreKey key);

}  // namespace corvale::translation::requests
