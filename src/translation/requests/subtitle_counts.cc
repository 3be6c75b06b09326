#include "translation/requests/subtitle_counts.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr std::string_view kOuterId = "s.id";

}  // namespace

std::string subtitle_summary_sql(const std::string& filter) {
  const std::string all = requests::translated_line_filter_sql(kOuterId, false);
  const std::string translated = requests::translated_line_filter_sql(kOuterId, true);
  return "SELECT count(*),coalesce(sum(s.wanted AND s.ready),0),coalesce(sum(s.wanted),0),"
         "coalesce(sum(s.running),0),coalesce(sum(s.wanted AND s.transcribed),0),\n"
         "coalesce(sum(CASE WHEN s.wanted THEN CASE WHEN s.ready THEN " +
         all + " ELSE " + translated + " END END),0),\ncoalesce(sum(CASE WHEN s.wanted THEN " +
         all +
         " END),0),\ncoalesce(sum(s.wanted AND NOT s.ready AND s.awaits),0)\n"
         "FROM (SELECT m.id,m.subtitle_wanted>0 AS wanted," +
         requests::subtitle_ready_sql(requests::kMediaIdExpr) + " AS ready,\n" +
         requests::audio_job_state_sql(requests::AudioStates::Done) + " AS transcribed,\n" +
         requests::audio_job_state_sql(requests::AudioStates::Running) + " AS running,\n" +
         requests::audio_awaits_speech_pack_sql() +
         " AS awaits\nFROM media_item m WHERE m.kind IN ('audio','video') AND " + filter + ") s";
}

std::string track_subtitle_states_sql() {
  const std::string done = requests::audio_job_state_sql(requests::AudioStates::Done);
  return "SELECT s.id,s.state,CASE WHEN s.state='translating' THEN " +
         requests::translated_line_filter_sql(kOuterId, true) +
         " END,\nCASE WHEN s.state='translating' THEN " +
         requests::translated_line_filter_sql(kOuterId, false) +
         " END\nFROM (SELECT m.id,CASE WHEN " +
         requests::subtitle_ready_sql(requests::kMediaIdExpr) + " THEN 'ready'\nWHEN " +
         requests::audio_job_state_sql(requests::AudioStates::Running) +
         " THEN 'transcribing'\nWHEN " + requests::translate_failed_sql(requests::kMediaIdExpr) +
         " OR (" + requests::audio_job_state_sql(requests::AudioStates::Failed) + " AND NOT " +
         done + ") THEN 'failed'\nWHEN m.subtitle_wanted=0 THEN 'none'\nWHEN " +
         requests::audio_awaits_speech_pack_sql() + " THEN 'waiting_pack'\nWHEN " + done +
         " THEN 'translating'\nELSE 'queued' END AS state\nFROM media_item m WHERE m.work_id=?1 "
         "AND m.role='track') s";
}

Result<SubtitleSummary, StorageError> read_subtitle_summary(sqlite3* db,
                                                            const requests::ScopeFilter& filter) {
  auto st = TRY(Statement::prepare(db, subtitle_summary_sql(filter.sql)));
  int index = 1;
  for (int64_t param : filter.params) st.bind(index++, param);
  if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return SubtitleSummary{TRY(st.integer(0)), TRY(st.integer(1)), TRY(st.integer(2)),
                         TRY(st.integer(3)), TRY(st.integer(4)), TRY(st.integer(5)),
                         TRY(st.integer(6)), TRY(st.integer(7))};
}

Result<std::vector<requests::TrackStateRow>, StorageError> read_track_subtitle_states(
    sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(db, track_subtitle_states_sql()));
  st.bind(1, work_id);
  std::vector<requests::TrackStateRow> rows;
  while (auto row = TRY(requests::track_subtitle_states_row_step(st)))
    rows.push_back(std::move(*row));
  return rows;
}

asio::awaitable<Result<SubtitleSummary, StorageError>> subtitle_summary_db(storage::Storage storage,
                                                                           ScopeFilter filter) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::commands::translation::subtitle_summary",
      [filter = std::move(filter)](sqlite3* db) { return read_subtitle_summary(db, filter); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<TrackStateRow>, StorageError>> track_subtitle_states_db(
    storage::Storage storage, int64_t work_id) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::commands::translation::track_subtitle_states",
      [work_id](sqlite3* db) { return read_track_subtitle_states(db, work_id); });
  co_return co_await std::move(read);
}

}  // namespace corvale::translation::requests
