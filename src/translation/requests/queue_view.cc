/*
 * Builds the queue view on one connection from several statements that share the same predicates
 * over `m` and the focus item `fm`. read_queue_view first takes the paused flag and the running
 * jobs, then groups the focus queue in memory, and reads details and counts only for the groups
 * within the limit. The library rest comes last, from the negated focus predicate, so a waiting
 * track falls on one side or the other. queue_db runs all of this inside a single read lease.
 */
#include "translation/requests/queue_view.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "jobs/lease/queue_predicates.h"
#include "jobs/stage/stage_names.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/request_model.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

std::string queue_order_sql() { return jobs::subtitle_queue_order("?1"); }

// The coalesce matters for the negated use: without a focus, or for a track without a work, the
// comparison is NULL, and NOT of it would be NULL too, leaving the track out of both the queue and
// the library rest. The outer parentheses let callers put AND or NOT in front.
std::string focus_queue_sql() {
  return "(" + std::string(explicit_request_sql) +
         " OR m.subtitle_wanted=2 OR coalesce(m.work_id=fm.work_id,0))";
}

// With a duration of 200000 and an owned end of 50000 the result is 25. An end of 250000 would
// give 125 and is held at 99, so a job that is still running does not show as complete. A negative
// end counts as 0.
std::optional<int64_t> transcription_percent(std::optional<int64_t> duration_ms,
                                             std::optional<int64_t> owned_end_ms) {
  if (!duration_ms || *duration_ms <= 0) return std::nullopt;
  const int64_t owned = std::max<int64_t>(owned_end_ms.value_or(0), 0);
  int64_t product = 0;
  if (__builtin_mul_overflow(owned, int64_t{100}, &product)) {
    product = std::numeric_limits<int64_t>::max();
  }
  return std::min<int64_t>(product / *duration_ms, 99);
}

Result<std::optional<int64_t>, StorageError> media_work_id(sqlite3* db, int64_t media_id) {
  auto st = TRY(Statement::prepare(db, "SELECT work_id FROM media_item WHERE id=?1"));
  st.bind(1, media_id);
  if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st.optional_integer(0);
}

// Read once for every listed group: the statement is prepared once per
// connection.
Result<std::string, StorageError> media_title(sqlite3* db, int64_t media_id) {
  auto st = TRY(Statement::cached(db, "SELECT title FROM media_item WHERE id=?1"));
  st->bind(1, media_id);
  if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st->text(0);
}

namespace {

// A queue group's key: a work, or a track without one.
struct GroupKey {
  bool work = false;
  int64_t id = 0;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};
struct GroupKeyHash {
  // The lowest bit tells works from loose tracks, so work 7 and track 7 get different hashes as
  // well as unequal keys.
  size_t operator()(const GroupKey& key) const {
    return std::hash<int64_t>()(key.id) * 2 + (key.work ? 1 : 0);
  }
};

struct Group {
  GroupKey key;
  // Media id of the row that opened the group; its title is the fallback for the group's title.
  int64_t first = 0;
  int64_t tracks = 0;
  bool explicit_request = false;
};

// The newest running job of `stage` on a requested item whose lease holds.
std::string running_sql(std::string_view stage, std::string_view progress) {
  // `progress` has to supply exactly two columns, since the row reader takes them as columns 5 and
  // 6. Both texts are joined in unescaped, so they must come from the program's own constants.
  return "SELECT m.id,m.work_id,m.title,m.track_number,m.disc_number," + std::string(progress) +
         " FROM job j JOIN file_entry f ON f.id=j.file_id JOIN media_item m ON m.id=f.media_id "
         "WHERE j.stage='" +
         std::string(stage) +
         "' AND j.state='running' AND j.lease_until_ms>?1 AND m.subtitle_wanted>0 ORDER BY j.id "
         "DESC LIMIT 1";
}

Result<std::optional<QueueNowEntry>, StorageError> running_entry(sqlite3* db, bool transcribe,
                                                                 int64_t now_ms) {
  const std::string sql =
      transcribe ? running_sql(jobs::kAudioStage,
                               "f.duration_ms,(SELECT max(rc.owned_end_ms) FROM "
                               "audio_chunk_receipt rc WHERE rc.parent_job_id=j.id)")
                 : running_sql(jobs::kTranslateStage, "j.progress_done,j.progress_total");
  auto st = TRY(Statement::prepare(db, sql));
  st.bind(1, now_ms);
  auto row = TRY(requests::running_track_row_step(st));
  if (!row) return std::optional<QueueNowEntry>{};
  auto details = TRY(requests::queue_work_details(db, row->work_id, row->title));
  // Filled by position, so the order follows the fields of QueueNowEntry: the work's title goes to
  // `title`, the media item's own title to `track`. The last three stay empty until the stage
  // decides which of them apply.
  QueueNowEntry entry{transcribe ? "transcribe" : "translate",
                      row->work_id,
                      row->id,
                      std::move(details.title),
                      std::move(details.code),
                      row->title,
                      row->track_number,
                      row->disc_number,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt};
  if (transcribe) {
    entry.percent = transcription_percent(row->progress_a, row->progress_b);
  } else {
    entry.done = row->progress_a;
    entry.total = row->progress_b;
  }
  return std::optional<QueueNowEntry>{std::move(entry)};
}

Result<std::vector<Group>, StorageError> focus_queue_groups(sqlite3* db, int64_t focus) {
  // The LEFT JOIN keeps the waiting rows when ?1 matches no item, as with focus 0; an inner join
  // would then empty the queue.
  auto st = TRY(Statement::prepare(
      db, "SELECT m.id,m.work_id," + std::string(explicit_request_sql) +
              " FROM media_item m LEFT JOIN media_item fm ON fm.id=?1 WHERE " + focus_queue_sql() +
              " AND " + requests::subtitle_state_sql() + "\nORDER BY " + queue_order_sql()));
  st.bind(1, focus);
  std::vector<Group> groups;
  std::unordered_map<GroupKey, size_t, GroupKeyHash> index;
  while (auto row = TRY(requests::queue_row_step(st))) {
    const GroupKey key = row->work_id ? GroupKey{true, *row->work_id} : GroupKey{false, row->id};
    // The map holds positions in `groups`, not pointers, because push_back may move the elements.
    // Rows of works 4, 9, 4 give group 4 with two tracks, then group 9 with one: a later row joins
    // its group without moving it.
    auto [found, opened] = index.try_emplace(key, groups.size());
    if (opened) {
      groups.push_back(Group{key, row->id, 1, row->explicit_request});
    } else {
      Group& group = groups[found->second];
      ++group.tracks;
      group.explicit_request = group.explicit_request || row->explicit_request;
    }
  }
  return groups;
}

}  // namespace

Result<SubtitleQueueView, StorageError> read_queue_view(sqlite3* db, const QueueViewInput& input) {
  SubtitleQueueView view;
  view.paused = TRY(jobs::subtitles_paused(db));
  for (bool transcribe : {true, false}) {
    if (auto entry = TRY(running_entry(db, transcribe, input.now_ms))) {
      view.now.push_back(std::move(*entry));
    }
  }
  const std::vector<Group> groups = TRY(focus_queue_groups(db, input.focus));
  // Taken before the limit cuts the list.
  view.waiting_works = static_cast<int64_t>(groups.size());

  std::optional<int64_t> focus_work;
  if (input.focus >= 1) {
    auto work = media_work_id(db, input.focus);
    // A focus item that no longer exists is not a failure: focus_work stays empty and the view is
    // still built. Other errors end the read.
    if (work) {
      focus_work = *work;
    } else if (!storage::is_no_row(work.error())) {
      return Err{std::move(work).error()};
    }
  }

  // Both count statements are prepared once and reused for each listed group; the reset has to
  // come before the new bind, as SQLite refuses to bind on a statement that is still being
  // stepped.
  auto work_counts = TRY(Statement::prepare(db, requests::subtitle_queue_sql("m.work_id=?1")));
  auto track_counts = TRY(Statement::prepare(db, requests::subtitle_queue_sql("m.id=?1")));
  const size_t listed = std::min<size_t>(groups.size(), input.limit);
  for (size_t i = 0; i < listed; ++i) {
    const Group& group = groups[i];
    const std::optional<int64_t> work =
        group.key.work ? std::optional<int64_t>(group.key.id) : std::nullopt;
    auto details = TRY(requests::queue_work_details(db, work, TRY(media_title(db, group.first))));
    Statement& counts = group.key.work ? work_counts : track_counts;
    counts.reset().bind(1, group.key.id);
    if (!TRY(counts.step())) return Err{StorageError{storage::sqlite_no_row()}};
    QueueNextEntry entry;
    entry.position = static_cast<int64_t>(i) + 1;
    entry.work_id = work;
    entry.media_id = group.first;
    entry.title = std::move(details.title);
    entry.rj_code = std::move(details.code);
    entry.cover_id = details.cover_id;
    entry.tracks = group.tracks;
    // For a work group `work` is set, so an empty focus_work cannot match it. A loose track has no
    // work to compare and is matched by its own id.
    entry.playing =
        input.foreground && (group.key.work ? focus_work == work : group.key.id == input.focus);
    entry.explicit_request = group.explicit_request;
    entry.total_tracks = TRY(counts.integer(0));
    entry.transcribed_tracks = TRY(counts.integer(1));
    entry.translated_tracks = TRY(counts.integer(2));
    view.next.push_back(std::move(entry));
  }

  // Negating the id keeps a loose track apart from a work with the same number: two tracks of work
  // 4 and loose track 4 give the values 4, 4 and -4, so 3 tracks and 2 works. A work with tracks
  // on both sides of the focus predicate counts here and in waiting_works.
  auto rest = TRY(Statement::prepare(
      db,
      "SELECT count(*),count(DISTINCT coalesce(m.work_id,-m.id)) FROM media_item m LEFT JOIN "
      "media_item fm ON fm.id=?1 WHERE " +
          requests::subtitle_state_sql() + " AND NOT " + focus_queue_sql()));
  rest.bind(1, input.focus);
  if (!TRY(rest.step())) return Err{StorageError{storage::sqlite_no_row()}};
  view.library_rest = TRY(rest.integer(0));
  view.library_works = TRY(rest.integer(1));
  return view;
}

asio::awaitable<Result<SubtitleQueueView, StorageError>> queue_db(storage::Storage storage,
                                                                  QueueViewInput input) {
  // The lambda holds its own copy of the input, so the read does not depend on the caller's
  // object.
  auto read = storage::read_on_lease(std::move(storage), "corvale::commands::translation::queue_db",
                                     [input](sqlite3* db) { return read_queue_view(db, input); });
  co_return co_await std::move(read);
}

}  // namespace corvale::translation::requests
