/*
 * Answers yes/no questions and lookups about jobs, files and media items, with one SQL statement
 * per call. Each public function packs its arguments into a lambda that prepares the statement,
 * binds it by parameter number and reads at most one row. read_one runs that lambda on a leased
 * connection and turns a StorageError passed up by TRY into a JobLeaseError. The longer statements
 * are built once by small functions, some of which splice in clauses from queue_predicates.h;
 * nothing else outlives a call.
 */
#include "jobs/media_queue/media_queries.h"

#include <memory>
#include <string>
#include <utility>

#include "jobs/lease/queue_predicates.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

using storage::StorageError;

// Runs `query(db)` as a blocking task on a connection leased under `label`;
// storage errors become JobLeaseError.
template <class T, class Query>
Result<T, JobLeaseError> read_one(const storage::Storage& storage, storage::ReadLabel label,
                                  Query query) {
  Result<T, StorageError> r = storage::read_leased(storage, label, std::move(query));
  if (!r.ok()) return Err{job_lease_error(std::move(r).error())};
  return std::move(r).value();
}

// The one row's column 0 as a flag (non-zero is true).
Result<bool, StorageError> single_flag(storage::Statement& st) {
  // The statements read through here select an expression without an outer FROM, which gives a row
  // whether or not a job matches. "Nothing found" therefore arrives as 0 in that row, and a
  // missing row is an error rather than false.
  if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st.boolean(0);
}

// The join on input_revision drops jobs made for an older revision of the file. The due time is
// inclusive: with ?5 = 1000, a queued job with next_attempt_ms 1000 counts and one with 1001 does
// not.
const std::string& focus_waiting_sql() {
  static const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM job j JOIN file_entry f ON f.id=j.file_id AND "
      "f.revision=j.input_revision\n"
      "      WHERE j.stage=?1 AND json_extract(j.payload_json,'$.config_digest')=?2 AND "
      "f.media_id=?3 AND f.state='present'\n"
      "      AND j.state='queued' AND j.next_attempt_ms<=?5 AND j.file_id<>?4)";
  return sql;
}

// Unlike focus_waiting_sql, this is not tied to one media item, so the file is ?3 and the time ?4.
// media_item is joined under the alias m, as in request_of_sql, which splices in the same
// focus_clause.
const std::string& fast_waiting_sql() {
  static const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM job j JOIN file_entry f ON f.id=j.file_id AND "
      "f.revision=j.input_revision\n"
      "      JOIN media_item m ON m.id=f.media_id AND " +
      std::string(focus_clause) +
      "\n"
      "      WHERE j.stage=?1 AND json_extract(j.payload_json,'$.config_digest')=?2 AND "
      "f.state='present'\n"
      "      AND j.state='queued' AND j.next_attempt_ms<=?4 AND j.file_id<>?3)";
  return sql;
}

constexpr const char* kMediaOfSql = "SELECT media_id FROM file_entry WHERE id=?1";

// The column order is a contract with request_of, which reads by position: 0 wanted, 1 paused, 2
// wanted again, 3 in focus. A column added or moved here must be matched there.
const std::string& request_of_sql() {
  static const std::string sql = "SELECT m.subtitle_wanted>0," + std::string(paused_clause) +
                                 ",(m.subtitle_wanted>0)," + std::string(focus_clause) +
                                 " FROM file_entry f JOIN media_item m ON m.id=f.media_id "
                                 "WHERE f.id=?1";
  return sql;
}

// paused_clause stands outside the subquery, where neither f nor m is in scope, so it must hold
// without naming them. There is no test of next_attempt_ms, so a queued job that is due only later
// still counts as pending.
const std::string& audio_pending_sql() {
  static const std::string sql =
      "SELECT NOT " + std::string(paused_clause) +
      "\n AND EXISTS(SELECT 1 FROM job j JOIN file_entry f ON f.id=j.file_id AND "
      "f.revision=j.input_revision AND f.state='present'\n"
      "      JOIN media_item m ON m.id=f.media_id AND m.subtitle_wanted>0\n"
      "      WHERE j.stage='audio' AND j.state IN ('queued','running') AND "
      "json_extract(j.payload_json,'$.config_digest')=?1)";
  return sql;
}

}  // namespace

Result<bool, JobLeaseError> focus_waiting(const storage::Storage& storage, std::string_view stage,
                                          std::string_view config_digest, int64_t focus_media_id,
                                          int64_t file_id, int64_t now_ms) {
  // The lambda owns string copies of the stage and digest, so the query does not depend on the
  // buffers behind the caller's string_views.
  return read_one<bool>(
      storage, "corvale::jobs::media::focus_waiting",
      [stage = std::string(stage), digest = std::string(config_digest), focus_media_id, file_id,
       now_ms](sqlite3* db) -> Result<bool, StorageError> {
        auto st = TRY(storage::Statement::prepare(db, focus_waiting_sql()));
        st.bind(1, stage).bind(2, digest).bind(3, focus_media_id).bind(4, file_id).bind(5, now_ms);
        return single_flag(st);
      });
}

Result<bool, JobLeaseError> fast_waiting(const storage::Storage& storage, std::string_view stage,
                                         std::string_view config_digest, int64_t file_id,
                                         int64_t now_ms) {
  return read_one<bool>(storage, "corvale::jobs::media::fast_waiting",
                        [stage = std::string(stage), digest = std::string(config_digest), file_id,
                         now_ms](sqlite3* db) -> Result<bool, StorageError> {
                          auto st = TRY(storage::Statement::prepare(db, fast_waiting_sql()));
                          st.bind(1, stage).bind(2, digest).bind(3, file_id).bind(4, now_ms);
                          return single_flag(st);
                        });
}

Result<std::optional<int64_t>, JobLeaseError> media_of(const storage::Storage& storage,
                                                       int64_t file_id) {
  return read_one<std::optional<int64_t>>(
      storage, "corvale::jobs::media::media_of",
      [file_id](sqlite3* db) -> Result<std::optional<int64_t>, StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kMediaOfSql));
        st.bind(1, file_id);
        // An unknown file id is a successful answer with an empty optional; only a storage failure
        // becomes an error.
        if (!TRY(st.step())) return std::optional<int64_t>{};
        return std::optional<int64_t>{TRY(st.integer(0))};
      });
}

Result<SubtitleRequest, JobLeaseError> request_of(const storage::Storage& storage,
                                                  int64_t file_id) {
  return read_one<SubtitleRequest>(storage, "corvale::jobs::media::request_of",
                                   [file_id](sqlite3* db) -> Result<SubtitleRequest, StorageError> {
                                     auto st =
                                         TRY(storage::Statement::prepare(db, request_of_sql()));
                                     st.bind(1, file_id);
                                     // The inner join gives no row when either the file or its
                                     // media item is missing, and both cases end in the all-false
                                     // default.
                                     if (!TRY(st.step())) return SubtitleRequest{};
                                     const bool wanted = TRY(st.boolean(0));
                                     const bool paused = TRY(st.boolean(1));
                                     // Splitting on wanted keeps active and paused exclusive:
                                     // wanted with a pause gives false/true, wanted without one
                                     // gives true/false, and unwanted media gives false/false even
                                     // while subtitles are paused.
                                     return SubtitleRequest{wanted && !paused, wanted && paused,
                                                            TRY(st.boolean(2)), TRY(st.boolean(3))};
                                   });
}

Result<bool, JobLeaseError> subtitle_audio_pending(const storage::Storage& storage,
                                                   std::string_view config_digest) {
  return read_one<bool>(
      storage, "corvale::jobs::media::subtitle_audio_pending",
      [digest = std::string(config_digest)](sqlite3* db) -> Result<bool, StorageError> {
        auto st = TRY(storage::Statement::prepare(db, audio_pending_sql()));
        st.bind(1, digest);
        return single_flag(st);
      });
}

}  // namespace corvale::jobs
