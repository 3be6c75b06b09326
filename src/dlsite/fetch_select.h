// Choosing what to ask the store about and putting it in the fetch queue.
// `Service::fetch` (defined in fetch_select.cc) makes no request itself:
//
//   auto call = service->fetch(FetchRequest{.refresh = true});
//   Result<FetchAnswer, StorageError> answer = co_await std::move(call);
//
// One call, in this order:
//   1. reads the store settings; without consent it ends with the refusal
//      "DLSITE_CONSENT_REQUIRED" and has read or written nothing else;
//   2. selects the works (the given ids above 0, the first 100,000, each
//      work once; without ids every work with a present primary file), each
//      with its store code, that code's stored answer and whether the work
//      still lacks store facts;
//   3. applies the stored answer of every distinct valid code once again
//      (apply_stored_transaction, one write each), which re-attaches the
//      row to the work carrying the code; one LibraryChanged when at least
//      one changed the catalogue, also before a failed write ends the call;
//   4. selects again and classifies each work (classify_picks);
//   5. when the queue is empty and the service idle, clears the status's
//      counts for a new run and publishes it;
//   6. queues the entries in writes of at most 500, one after the other; a
//      failed write ends the call, the writes before it stay;
//   7. clears the pause, sets the queued count from the queue, "running"
//      when idle and something is queued, publishes once, wakes the loop.
// No lock is held across a wait; nothing is retried, and no failure goes
// into the status.
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// The refusal of a fetch before the user consented to store requests.
inline constexpr std::string_view kConsentRequired = "DLSITE_CONSENT_REQUIRED";
// Work ids one fetch takes at most.
inline constexpr size_t kFetchIdLimit = 100'000;
// Queue entries written by one transaction at most, and its budget.
inline constexpr size_t kEnqueueBatch = 500;
inline constexpr std::chrono::milliseconds kEnqueueBudget{500};
// The oldest stored answer that is not asked again without `refresh`:
// one exactly 30 days old is.
inline constexpr int64_t kAnswerFreshMs = 2'591'999'999;

struct FetchRequest {
  // None: every work with a present primary file.
  std::optional<std::vector<int64_t>> work_ids;
  bool missing_only = false;
  bool refresh = false;
  // An answer fetched at or after this time is fresh, whatever the flags.
  std::optional<int64_t> answered_after;
};

struct FetchAnswer {
  uint64_t queued = 0;           // entries handed to the queue, codes already queued included
  uint64_t already_fetched = 0;  // works whose code needs no new request
  uint64_t no_code = 0;          // works without a valid code
  uint64_t cache_applied = 0;    // distinct codes whose stored answer changed the catalogue
  int64_t started_ms = 0;        // the service clock at the start of the call
  friend bool operator==(const FetchAnswer&, const FetchAnswer&) = default;
};

// {"queued":…,"alreadyFetched":…,"noCode":…,"cacheApplied":…,"startedMs":…}
std::string write_fetch_answer(const FetchAnswer& answer);

// The ids a fetch selects by: none stays none; else the values above 0 in
// their order, at most the first kFetchIdLimit of them.
std::optional<std::vector<int64_t>> fetch_ids(const std::optional<std::vector<int64_t>>& given);

// One selected work.
struct PickRow {
  int64_t work_id = 0;
  std::optional<std::string> code;      // its store code
  std::optional<std::string> state;     // that code's stored answer, none without a row
  std::optional<int64_t> fetched_ms;    // when it was fetched, none without a row
  bool metadata_missing = false;
  friend bool operator==(const PickRow&, const PickRow&) = default;
};

// The text of the selection statement: ?1 NULL, or the JSON array text of
// the ids.
const std::string& pick_store_works_sql();

// One statement over `db`: the given works that exist (the list travels as
// one JSON array text), or without ids every work with a present primary
// file; in ascending work id. The first row that does not read fails the
// whole read.
Result<std::vector<PickRow>, storage::StorageError> pick_store_works(
    sqlite3* db, const std::optional<std::vector<int64_t>>& ids);

struct QueueEntry {
  std::string code;
  int64_t work_id = 0;
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// How the rows of the second selection sort out, in ascending work id, by
// the first rule that holds:
//   1. no valid code: no_code;
//   2. the code came up for a lower work id: skipped, counted nowhere;
//   3. no stored answer, or an 'error' answer: queued;
//   4. answered_after given and the answer fetched at or after it: fresh;
//   5. refresh: queued, except with missing_only an 'ok' answer of a work
//      that no longer lacks store facts, which is fresh;
//   6. missing_only alone: fresh;
//   7. otherwise queued when older than kAnswerFreshMs at `now_ms` (the age
//      saturates at the 64-bit limits), else fresh.
struct Classified {
  std::vector<QueueEntry> entries;
  uint64_t already_fetched = 0;
  uint64_t no_code = 0;
};
Classified classify_picks(const std::vector<PickRow>& rows, const FetchRequest& request,
                          int64_t now_ms);

// Writes the entries into dlsite_queue in order: a code not queued gets
// `queued_ms`; one already queued keeps its queued_ms (so its place) and
// takes the entry's work id. The first failing statement is the answer.
Result<void, storage::StorageError> enqueue_store_codes(sqlite3* db,
                                                        const std::vector<QueueEntry>& entries,
                                                        int64_t queued_ms);
// enqueue_store_codes as one write transaction of kEnqueueBudget; a failure
// rolls the whole batch back.
asio::awaitable<Result<void, storage::StorageError>> enqueue_transaction(
    storage::Storage storage, std::vector<QueueEntry> entries, int64_t queued_ms);

}  // namespace corvale::dlsite
