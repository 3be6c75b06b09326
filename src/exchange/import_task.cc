#include "exchange/import_task.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "exchange/exchange_import.h"
#include "exchange/import_batches.h"
#include "exchange/import_checks.h"
#include "exchange/import_media.h"
#include "storage/awaited.h"
#include "storage/tag_generation.h"

namespace corvale::exchange {

using storage::StorageError;

namespace {

// The counts one committed batch adds, whether it created a tag, and what
// it left out of its records (place in the batch, why).
struct BatchCounts {
  uint64_t applied = 0;
  uint64_t unmatched = 0;
  bool tag_created = false;
  std::vector<std::pair<size_t, std::string>> notes;
  std::vector<int64_t> media_ids;  // the media items the batch applied
};

template <class Record>
BatchCounts counts_of(int64_t applied, const Record*) {
  return {static_cast<uint64_t>(applied), 0, false, {}, {}};
}
template <class Record>
BatchCounts counts_of(const TagBatchOutcome& o, const Record*) {
  return {static_cast<uint64_t>(o.applied), 0, o.tag_created, o.left_out_parents, {}};
}
template <class Record>
BatchCounts counts_of(const MediaBatchOutcome& o, const Record*) {
  BatchCounts counts{static_cast<uint64_t>(o.matched), static_cast<uint64_t>(o.unmatched),
                     o.tag_created, {}, o.applied_ids};
  for (size_t at : o.repeated) counts.notes.emplace_back(at, std::string(kSameMediaNotice));
  return counts;
}
BatchCounts counts_of(const StudioBatchOutcome& o, const StudioJson* records) {
  BatchCounts counts{static_cast<uint64_t>(o.applied), 0, false, {}, {}};
  for (size_t at : o.cyclic_parents)
    counts.notes.emplace_back(at, parent_cycle_notice(records[at].parent_studio.value_or("")));
  for (size_t at : o.own_parents) counts.notes.emplace_back(at, std::string(kOwnParentStudioNotice));
  std::sort(counts.notes.begin(), counts.notes.end());
  return counts;
}

struct Span {
  size_t begin = 0;
  size_t size = 0;
  bool retried = false;  // a single record sent a second time
};

// One list with the file of each record and the kind's name for records
// that came from no file.
template <class Record>
struct NamedList {
  std::vector<Record> records;
  std::vector<std::string> files;
  const char* kind;

  std::string name(size_t at) const {
    if (at < files.size()) return files[at];
    return std::string(kind) + " record " + std::to_string(at + 1);
  }
};

// The records that pass the checks before writing; each one refused, and
// each date left out, is named in `skipped`.
template <class Record>
NamedList<Record> checked(std::vector<Record> records, std::vector<std::string> files,
                          const char* kind, std::vector<std::string>& skipped) {
  const NamedList<Record> given{{}, std::move(files), kind};
  NamedList<Record> out{{}, {}, kind};
  out.records.reserve(records.size());
  for (size_t at = 0; at < records.size(); ++at) {
    Record& record = records[at];
    if (auto why = refused_record(record)) {
      skipped.push_back(given.name(at) + ": " + *why);
      continue;
    }
    if constexpr (std::is_same_v<Record, PerformerJson> || std::is_same_v<Record, SceneJson>) {
      for (const std::string& why : left_out_values(record))
        skipped.push_back(given.name(at) + ": " + why);
    }
    if constexpr (std::is_same_v<Record, SceneJson>) {
      if (record.date && !record.date->empty() && !is_calendar_date(*record.date)) {
        skipped.push_back(given.name(at) + ": " + date_left_out_notice(*record.date));
        record.date.reset();
      }
    }
    out.records.push_back(std::move(record));
    if (at < given.files.size()) out.files.push_back(given.files[at]);
    else out.files.push_back(given.name(at));
  }
  return out;
}

// Sends `list` in batches of `batch_size` through `body(db, records)`,
// adding each committed batch's counts to `applied` and `unmatched`. An
// overrun batch of more than one record is split in two halves, each sent
// in order before the rest of the list; a single record that overruns is
// sent once more on its own, and when it overruns again it is named in
// `skipped` and the list goes on.
// Each call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
template <class Record, class Body>
asio::awaitable<Result<void, StorageError>> send_list(storage::Storage storage,
                                                      const NamedList<Record>& named,
                                                      size_t batch_size, Body body,
                                                      uint64_t& applied, uint64_t& unmatched,
                                                      std::vector<std::string>& skipped,
                                                      std::set<int64_t>* media_seen = nullptr) {
  const std::vector<Record>& list = named.records;
  std::deque<Span> pending;
  for (size_t at = 0; at < list.size(); at += batch_size)
    pending.push_back({at, std::min(batch_size, list.size() - at), false});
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
      if (written.error().template is<storage::DeadlineExceeded>()) {
        if (span.size > 1) {
          const size_t first = span.size / 2;
          pending.push_front({span.begin + first, span.size - first, false});
          pending.push_front({span.begin, first, false});
        } else if (!span.retried) {
          pending.push_front({span.begin, 1, true});
        } else {
          skipped.push_back(named.name(span.begin) + ": " + std::string(kOverBudgetNotice));
        }
        continue;
      }
      co_return Err{std::move(written).error()};
    }
    const BatchCounts counts = counts_of(*written, list.data() + span.begin);
    if (counts.tag_created) storage::raise_tag_generation();
    applied += counts.applied;
    unmatched += counts.unmatched;
    for (const auto& [at, why] : counts.notes)
      skipped.push_back(named.name(span.begin + at) + ": " + why);
    if (media_seen) media_seen->insert(counts.media_ids.begin(), counts.media_ids.end());
  }
  co_return Result<void, StorageError>{};
}

// The batch body of media records of `kind`: a record of an item in
// `seen` (the items earlier batches applied, added to between batches) is
// a repeat.
auto media_body(std::string_view kind, std::shared_ptr<std::set<int64_t>> seen) {
  return [kind, seen = std::move(seen)](sqlite3* db, std::vector<SceneJson> batch) {
    return import_media_batch(db, std::move(batch), kind, seen.get());
  };
}

// Reads the sub-folder `name` of `root` chunk by chunk and, when `write`,
// sends each chunk's records as import_catalogue_task sends a list; what
// the read passed over and the checks refused is named in `counts.skipped`
// as it comes. The first read or write failure ends it with its text.
template <class Record, class Body>
asio::awaitable<Result<void, std::string>> import_kind(storage::Storage storage,
                                                       std::filesystem::path root,
                                                       std::string_view name, const char* kind,
                                                       size_t batch_size, Body body,
                                                       ExchangeReadLimits limits, bool write,
                                                       uint64_t& applied, ExchangeCounts& counts,
                                                       std::set<int64_t>* media_seen = nullptr) {
  const std::filesystem::path sub = root / name;
  if (!exchange_sub_folder_inside(root, sub)) {
    counts.skipped.push_back(sub.string() + ": " + std::string(kOutsideLinkNotice));
    co_return Result<void, std::string>{};
  }
  auto list_job = [sub, limits](const std::shared_ptr<storage::ReadPool>&)
      -> Result<std::vector<std::string>, StorageError> {
    return exchange_record_files(sub.string(), limits.max_files);
  };
  auto list_call = storage::catalogue_task(storage, std::move(list_job));
  auto listed = co_await std::move(list_call);
  if (!listed) co_return Err{storage::to_string(listed.error())};
  auto paths = std::make_shared<const std::vector<std::string>>(std::move(*listed));
  size_t from = 0;
  while (from < paths->size()) {
    auto read_job = [paths, from](const std::shared_ptr<storage::ReadPool>&)
        -> Result<RecordChunk<Record>, StorageError> {
      return read_exchange_chunk<Record>(*paths, from, kImportChunkBytes, kImportChunkRecords);
    };
    auto read_call = storage::catalogue_task(storage, std::move(read_job));
    auto chunk = co_await std::move(read_call);
    if (!chunk) co_return Err{storage::to_string(chunk.error())};
    counts.skipped.insert(counts.skipped.end(), chunk->skipped.begin(), chunk->skipped.end());
    if (chunk->failure) co_return Err{std::move(*chunk->failure)};
    from = chunk->next;
    if (!write) continue;
    const auto list = checked(std::move(chunk->records), std::move(chunk->files), kind, counts.skipped);
    auto sent = send_list(storage, list, batch_size, body, applied, counts.unmatched,
                          counts.skipped, media_seen);
    auto outcome = co_await std::move(sent);
    if (!outcome) co_return Err{storage::to_string(outcome.error())};
  }
  co_return Result<void, std::string>{};
}

}  // namespace

namespace {

// The five sub-folders in order, read and, when `write`, sent.
asio::awaitable<Result<ExchangeCounts, std::string>> import_pass(storage::Storage storage,
                                                                 std::filesystem::path root,
                                                                 ExchangeReadLimits limits,
                                                                 bool write) {
  ExchangeCounts counts;
  auto performers = import_kind<PerformerJson>(storage, root, kPerformersFolder, "performer",
                                               kPeopleBatchSize, &import_performer_batch, limits,
                                               write, counts.performers, counts);
  CO_TRY(co_await std::move(performers));
  auto studios = import_kind<StudioJson>(storage, root, kStudiosFolder, "studio", kPeopleBatchSize,
                                         &import_studio_batch, limits, write, counts.studios,
                                         counts);
  CO_TRY(co_await std::move(studios));
  auto tags = import_kind<TagJson>(storage, root, kTagsFolder, "tag", kPeopleBatchSize,
                                   &import_tag_batch, limits, write, counts.tags, counts);
  CO_TRY(co_await std::move(tags));
  auto seen = std::make_shared<std::set<int64_t>>();
  auto scenes = import_kind<SceneJson>(storage, root, kScenesFolder, "scene", kMediaBatchSize,
                                       media_body(kVideoKind, seen), limits, write, counts.scenes,
                                       counts, seen.get());
  CO_TRY(co_await std::move(scenes));
  auto images = import_kind<SceneJson>(storage, root, kImagesFolder, "image", kMediaBatchSize,
                                       media_body(kImageKind, seen), limits, write, counts.images,
                                       counts, seen.get());
  CO_TRY(co_await std::move(images));
  co_return counts;
}

}  // namespace

asio::awaitable<Result<ExchangeCounts, std::string>> import_exchange_folder(
    storage::Storage storage, std::string folder, ExchangeReadLimits limits) {
  const std::filesystem::path root(folder);
  // Every file is read once before anything is written, so that a file
  // that does not read leaves the catalogue as it was; then again, chunk
  // by chunk, to write.
  auto check = import_pass(storage, root, limits, false);
  CO_TRY(co_await std::move(check));
  auto import = import_pass(storage, root, limits, true);
  co_return co_await std::move(import);
}

asio::awaitable<Result<ExchangeCounts, StorageError>> import_catalogue_task(
    storage::Storage storage, ExchangeFolder folder) {
  ExchangeCounts counts;
  counts.skipped = std::move(folder.skipped);
  std::vector<std::string>& skipped = counts.skipped;
  const auto performers_list = checked(std::move(folder.performers),
                                       std::move(folder.performer_files), "performer", skipped);
  auto performers = send_list(storage, performers_list, kPeopleBatchSize, &import_performer_batch,
                              counts.performers, counts.unmatched, skipped);
  CO_TRY(co_await std::move(performers));
  const auto studios_list =
      checked(std::move(folder.studios), std::move(folder.studio_files), "studio", skipped);
  auto studios = send_list(storage, studios_list, kPeopleBatchSize, &import_studio_batch,
                           counts.studios, counts.unmatched, skipped);
  CO_TRY(co_await std::move(studios));
  const auto tags_list = checked(std::move(folder.tags), std::move(folder.tag_files), "tag", skipped);
  auto tags = send_list(storage, tags_list, kPeopleBatchSize, &import_tag_batch, counts.tags,
                        counts.unmatched, skipped);
  CO_TRY(co_await std::move(tags));
  // The media items applied so far: a later record of one of them is a
  // repeat. Read by each batch on the writer, added to between batches.
  auto seen = std::make_shared<std::set<int64_t>>();
  const auto scenes_list =
      checked(std::move(folder.scenes), std::move(folder.scene_files), "scene", skipped);
  auto scenes = send_list(storage, scenes_list, kMediaBatchSize, media_body(kVideoKind, seen),
                          counts.scenes, counts.unmatched, skipped, seen.get());
  CO_TRY(co_await std::move(scenes));
  const auto images_list =
      checked(std::move(folder.images), std::move(folder.image_files), "image", skipped);
  auto images = send_list(storage, images_list, kMediaBatchSize, media_body(kImageKind, seen),
                          counts.images, counts.unmatched, skipped, seen.get());
  CO_TRY(co_await std::move(images));
  co_return counts;
}

}  // namespace corvale::exchange
