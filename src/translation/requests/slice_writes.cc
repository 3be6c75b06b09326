#include "translation/requests/slice_writes.h"

#include <algorithm>
#include <utility>

#include "storage/awaited.h"

namespace corvale::translation::requests {

asio::awaitable<Result<uint64_t, RequestError>> write_pair_slices(const storage::Storage& storage,
                                                                  std::vector<RequestPair> pairs,
                                                                  size_t slice_size,
                                                                  const RequestSteps& steps,
                                                                  SliceBody body) {
  uint64_t total = 0;
  const auto limit = steps.request_write_limit;
  for (size_t start = 0; start < pairs.size(); start += slice_size) {
    const auto end =
        pairs.begin() + static_cast<std::ptrdiff_t>(std::min(start + slice_size, pairs.size()));
    std::vector<RequestPair> slice(pairs.begin() + static_cast<std::ptrdiff_t>(start), end);
    while (!slice.empty()) {
      auto write = storage::catalogue_write(
          storage, observed(steps, [slice, limit, body](sqlite3* db, const Clock& clock) {
            return body(db, slice, clock, limit);
          }));
      auto written = co_await std::move(write);
      if (!written) co_return Err{RequestError{std::move(written).error()}};
      total += written->changed;
      if (!written->more) break;
      slice.erase(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(written->finished));
    }
  }
  co_return total;
}

}  // namespace corvale::translation::requests
