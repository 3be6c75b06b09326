// add_work_tags and remove_work_tag: tags put on or taken off every media
// item of a list of works, as the user's manual_tag decisions.
//
// Both take the ids above 0 of the list, in order, repeats kept (a work
// listed twice is handled twice), the first kWorkTagsMaxIds of them
// (taken_work_ids), and write them in chunks of at most kWorkTagsChunk
// works, one write transaction each; the chunks commit one by one, so a
// request is not atomic across chunks, and the first failing chunk ends it.
// A chunk that runs past its write budget (and so changed nothing) is sent
// again as two halves, down to a single work, which alone fails the request.
//
// add: the names are trimmed of White_Space, blank ones dropped, the first
// kWorkTagsMaxNames kept (kept_tag_names; later ones are ignored even when
// too long); a kept name of more than 64 code points refuses the command
// with NAME_TOO_LONG before any write. Each chunk resolves every kept name
// with catalog_ext::ensure_user_tag (so a tag made by one chunk is found by
// the next; two names of one key give that tag twice), then for each work
// and tag upserts accepted 1 on every media item of the work, counting one
// for each row inserted or updated, and raises the revision of the work's
// media items, also with no name kept.
//
// remove: a tag id below 1 refuses the command with INVALID_ID before any
// write. Each chunk, for each work: upserts accepted 0 on every media item
// of the work for the tag (counted as above; also for items that never had
// the tag), rejects the work's accepted genre and language evidence whose
// key is the tag's canonical key when the tag is of namespace genre or
// language, and raises the revision of the work's media items. A tag id
// that names no tag fails on the first work with media (the foreign key).
//
// add_work_tags and remove_work_tag run the whole request: the checks
// before any write (their refusals as coded errors), then the chunks, each
// one write transaction under the user's write budget (user_write.h),
// stamped by the clock inside it, the tag generation raised once after each
// committed chunk. They publish nothing; the caller publishes the progress
// once after a success. The *_chunk steps are the body of one chunk.
//
//   auto total = co_await add_work_tags(storage, work_ids, names, clock);
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize {

inline constexpr std::string_view kTagNameTooLong = "NAME_TOO_LONG";
inline constexpr std::string_view kInvalidTagId = "INVALID_ID";

inline constexpr size_t kWorkTagsMaxIds = 5000;
inline constexpr size_t kWorkTagsChunk = 64;
inline constexpr size_t kWorkTagsMaxNames = 16;
inline constexpr size_t kWorkTagNameMaxChars = 64;

// The ids above 0, in order with repeats, at most kWorkTagsMaxIds.
std::vector<int64_t> taken_work_ids(const std::vector<int64_t>& ids);

// The trimmed, non-blank names, at most kWorkTagsMaxNames, or NAME_TOO_LONG.
Result<std::vector<std::string>, std::string_view> kept_tag_names(
    const std::vector<std::string>& names);

// One chunk of add_work_tags inside the caller's transaction: the number of
// manual_tag rows inserted or updated.
Result<uint64_t, storage::StorageError> add_work_tags_chunk(sqlite3* db,
                                                            const std::vector<int64_t>& work_ids,
                                                            const std::vector<std::string>& names,
                                                            int64_t now_ms);

// One chunk of remove_work_tag inside the caller's transaction: the number
// of manual_tag rows inserted or updated.
Result<uint64_t, storage::StorageError> remove_work_tag_chunk(sqlite3* db,
                                                              const std::vector<int64_t>& work_ids,
                                                              int64_t tag_id, int64_t now_ms);

// The whole add_work_tags request: the number of manual_tag rows inserted
// or updated over all chunks, or the first failure.
asio::awaitable<Result<uint64_t, storage::StorageError>> add_work_tags(
    storage::Storage storage, std::vector<int64_t> work_ids, std::vector<std::string> names,
    std::shared_ptr<const Clock> clock);

// The whole remove_work_tag request, counted as add_work_tags counts.
asio::awaitable<Result<uint64_t, storage::StorageError>> remove_work_tag(
    storage::Storage storage, std::vector<int64_t> work_ids, int64_t tag_id,
    std::shared_ptr<const Clock> clock);

}  // namespace corvale::organize
