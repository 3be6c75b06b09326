// The subtitle queue as the interface shows it: what is being transcribed
// and translated now, the next groups of the queue in serving order with
// their counts, how much waits beyond them (the library rest), and whether
// the queue is paused. It only reads.
//
// The focus queue holds the waiting tracks that are explicit requests, the
// focus item (subtitle_wanted 2) or of the focus item's work, in the
// subtitle queue order with the focus bound as ?1. Its rows are grouped in
// opening order by work, a track without a work being its own group (a work
// and a loose track never share a group). Everything else that waits is the
// library rest.
//
//   auto view = co_await queue_db(storage, QueueViewInput{now_ms, focus, 5, false});
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// Entries of `next` at most, and without a limit.
inline constexpr uint32_t kQueueLimitMax = 500;
inline constexpr uint32_t kQueueLimitDefault = 5;

struct QueueNowEntry {
  std::string stage;  // "transcribe" or "translate"
  std::optional<int64_t> work_id;
  int64_t media_id = 0;
  std::string title;
  std::optional<std::string> rj_code;
  std::string track;
  std::optional<int64_t> track_number;
  std::optional<int64_t> disc_number;
  std::optional<int64_t> percent;  // transcription only: 0 to 99
  std::optional<int64_t> done;     // translation only
  std::optional<int64_t> total;    // translation only
  friend bool operator==(const QueueNowEntry&, const QueueNowEntry&) = default;
};
CORVALE_JSON_RECORD(QueueNowEntry, "QueueNowEntry", CORVALE_FIELD(stage), CORVALE_FIELD(work_id),
                    CORVALE_FIELD(media_id), CORVALE_FIELD(title), CORVALE_FIELD(rj_code),
                    CORVALE_FIELD(track), CORVALE_FIELD(track_number), CORVALE_FIELD(disc_number),
                    CORVALE_FIELD(percent), CORVALE_FIELD(done), CORVALE_FIELD(total));

struct QueueNextEntry {
  int64_t position = 0;  // from 1
  std::optional<int64_t> work_id;
  int64_t media_id = 0;  // the group's first track in queue order
  std::string title;
  std::optional<std::string> rj_code;
  std::optional<int64_t> cover_id;
  int64_t tracks = 0;  // the group's tracks in the focus queue
  bool playing = false;
  bool explicit_request = false;
  int64_t total_tracks = 0;
  int64_t transcribed_tracks = 0;
  int64_t translated_tracks = 0;
  friend bool operator==(const QueueNextEntry&, const QueueNextEntry&) = default;
};
CORVALE_JSON_RECORD(QueueNextEntry, "QueueNextEntry", CORVALE_FIELD(position),
                    CORVALE_FIELD(work_id), CORVALE_FIELD(media_id), CORVALE_FIELD(title),
                    CORVALE_FIELD(rj_code), CORVALE_FIELD(cover_id), CORVALE_FIELD(tracks),
                    CORVALE_FIELD(playing), CORVALE_FIELD(explicit_request).rename("explicit"),
                    CORVALE_FIELD(total_tracks), CORVALE_FIELD(transcribed_tracks),
                    CORVALE_FIELD(translated_tracks));

struct SubtitleQueueView {
  std::vector<QueueNowEntry> now;
  std::vector<QueueNextEntry> next;
  int64_t waiting_works = 0;  // every group, also beyond the limit
  int64_t library_rest = 0;   // waiting tracks outside the focus queue
  int64_t library_works = 0;  // their works, a track without a work counting as one
  bool paused = false;
  std::optional<std::string> waiting_for;  // what the queue waits for, or none
  friend bool operator==(const SubtitleQueueView&, const SubtitleQueueView&) = default;
};
CORVALE_JSON_RECORD(SubtitleQueueView, "SubtitleQueueView", CORVALE_FIELD(now), CORVALE_FIELD(next),
                    CORVALE_FIELD(waiting_works), CORVALE_FIELD(library_rest),
                    CORVALE_FIELD(library_works), CORVALE_FIELD(paused),
                    CORVALE_FIELD(waiting_for));

// What the view is read for, sampled once before the read.
struct QueueViewInput {
  int64_t now_ms = 0;
  int64_t focus = 0;  // 0: none
  uint32_t limit = kQueueLimitDefault;
  bool foreground = false;
};

// The ORDER BY list of the queue, relative to the focus item `fm` joined on
// ?1 (the job queue's subtitle order).
std::string queue_order_sql();

// Over `m` and the focus item `fm`: an explicit request, the focus item, or
// of the focus item's work.
std::string focus_queue_sql();

// The percent of a running transcription: null without a positive
// duration, else min(owned_end * 100 / duration, 99) (no receipt: 0; a
// product beyond 64 bits divides the largest value instead).
std::optional<int64_t> transcription_percent(std::optional<int64_t> duration_ms,
                                             std::optional<int64_t> owned_end_ms);

// The work of a media item (none without one), and its title; a missing
// item is the no-row error.
Result<std::optional<int64_t>, storage::StorageError> media_work_id(sqlite3* db, int64_t media_id);
Result<std::string, storage::StorageError> media_title(sqlite3* db, int64_t media_id);

// The whole view on one connection.
Result<SubtitleQueueView, storage::StorageError> read_queue_view(sqlite3* db,
                                                                 const QueueViewInput& input);

// read_queue_view as a blocking task on a read lease labelled
// "corvale::commands::translation::queue_db".
asio::awaitable<Result<SubtitleQueueView, storage::StorageError>> queue_db(storage::Storage storage,
                                                                           QueueViewInput input);

}  // namespace corvale::translation::requests
