#include "exchange/import_task.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "exchange/import_batches.h"
#include "exchange/import_media.h"
#include "storage/awaited.h"
#include "storage/tag_generation.h"

namespace corvale::exchange {

using storage::StorageError;

namespace {

// The counts one committed batch adds, and whether it created a tag.
struct BatchCounts {
  uint64_t applied = 0;
  uint64_t unmatched = 0;
  bool tag_created = false;
};

BatchCounts counts_of(int64_t applied) { return {static_cast<uint64_t>(applied), 0, false}; }
BatchCounts counts_of(const TagBatchOutcome& o) {
  return {static_cast<uint64_t>(o.applied), 0, o.tag_created};
}
BatchCounts counts_of(const MediaBatchOutcome& o) {
  return {static_cast<uint64_t>(o.matched), static_cast<uint64_t>(o.unmatched), o.tag_created};
}

struct Span {
  size_t begin = 0;
  size_t size = 0;
};

// Sends `list` in batches of `batch_size` through `body(db, records)`,
// adding each committed batch's counts to `applied` and `unmatched`. An
// overrun batch of more than one record is split in two halves, each sent
// in order before the rest of the list.
// Each call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
template <class Record, class Body>
asio::awaitable<Result<void, StorageError>> send_list(storage::Storage storage,
                                                      const std::vector<Record>& list,
                                                      size_t batch_size, Body body,
                                                      uint64_t& applied, uint64_t& unmatched) {
  std::deque<Span> pending;
  for (size_t at = 0; at < list.size(); at += batch_size)
    pending.push_back({at, std::min(batch_size, list.size() - at)});
  while (!pending.empty()) {
    const Span span = pending.front();
    pending.pop_front();
    std::vector<Record> records(list.begin() + static_cast<std::ptrdiff_t>(span.begin),
                                list.begin() + static_cast<std::ptrdiff_t>(span.begin + span.size));
    auto job = [body, records = std::move(records)](sqlite3* db) mutable {
      return body(db, std::move(records));
    };
    auto write = storage::catalogue_write(storage, std::move(job), kImportBatchBudget);
    auto written = co_await std::move(write);
    if (!written) {
      if (written.error().template is<storage::DeadlineExceeded>() && span.size > 1) {
        const size_t first = span.size / 2;
        pending.push_front({span.begin + first, span.size - first});
        pending.push_front({span.begin, first});
        continue;
      }
      co_return Err{std::move(written).error()};
    }
    const BatchCounts counts = counts_of(*written);
    if (counts.tag_created) storage::raise_tag_generation();
    applied += counts.applied;
    unmatched += counts.unmatched;
  }
  co_return Result<void, StorageError>{};
}

}  // namespace

asio::awaitable<Result<ExchangeCounts, StorageError>> import_catalogue_task(
    storage::Storage storage, ExchangeFolder folder) {
  ExchangeCounts counts;
  auto performers = send_list(storage, folder.performers, kPeopleBatchSize, &import_performer_batch,
                              counts.performers, counts.unmatched);
  CO_TRY(co_await std::move(performers));
  auto studios = send_list(storage, folder.studios, kPeopleBatchSize, &import_studio_batch,
                           counts.studios, counts.unmatched);
  CO_TRY(co_await std::move(studios));
  auto tags = send_list(storage, folder.tags, kPeopleBatchSize, &import_tag_batch, counts.tags,
                        counts.unmatched);
  CO_TRY(co_await std::move(tags));
  auto video_body = [](sqlite3* db, std::vector<SceneJson> batch) {
    return import_media_batch(db, std::move(batch), kVideoKind);
  };
  auto scenes = send_list(storage, folder.scenes, kMediaBatchSize, video_body, counts.scenes,
                          counts.unmatched);
  CO_TRY(co_await std::move(scenes));
  auto image_body = [](sqlite3* db, std::vector<SceneJson> batch) {
    return import_media_batch(db, std::move(batch), kImageKind);
  };
  auto images = send_list(storage, folder.images, kMediaBatchSize, image_body, counts.images,
                          counts.unmatched);
  CO_TRY(co_await std::move(images));
  co_return counts;
}

}  // namespace corvale::exchange
