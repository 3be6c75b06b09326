/*
 * Answers the stage's yes-or-no questions with SQL run on a leased read connection. The statement
 * texts are put together from shared fragments and kept in function-local statics, so each is
 * built once. Four of the questions go through ask, which binds the values and reads one boolean,
 * while paused hands its connection to jobs::subtitles_paused. Texts limited to translate jobs
 * reserve ?1 and ?2 for the key range that with_key_range puts in front, so a lane's own values
 * start at ?3. Placeholder numbers and the order of the parameter list must change together.
 */
#include "translation/stage/lanes.h"

#include "jobs/lease/queue_predicates.h"
#include "storage/statement.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::stage {

namespace {

using storage::SqlParams;
using storage::StorageError;

// A translate job j in the key range (?1, ?2) on its file f's current,
// present revision. The lanes ask for queued jobs, which the planner finds
// through the (stage, state) index; the key range stays a condition. (Driven
// by the key index instead, a lane that finds nothing reads every translate
// job ever made: 150 ms at 300k jobs against 0.3 ms.)
constexpr std::string_view kTranslateJobOnFile =
    "job j JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision";
// The range is half-open. With the bounds "translate:" and "translate;" the end is the character
// right after ':', so every key that begins with "translate:" falls inside and no other prefix
// does.
constexpr std::string_view kTranslateJobRange =
    "j.idempotency_key>=?1 AND j.idempotency_key<?2 AND j.stage='translate' AND "
    "f.state='present'";

// The job's model revision is `rev` and its target one of `targets`.
std::string of_configuration(std::string_view rev, std::string_view targets) {
  // Both arguments are placeholder names such as "?5", pasted into the text; the values themselves
  // are bound later. json_each turns the array into rows, so a bound ["ko","ja"] accepts a job of
  // either target.
  return "json_extract(j.payload_json,'$.model_revision')=" + std::string(rev) +
         " AND json_extract(j.payload_json,'$.target') IN (SELECT value FROM json_each(" +
         std::string(targets) + "))";
}

// The parentheses make NOT cover the whole clause, even if it contains AND or OR.
std::string not_paused() { return "NOT (" + std::string(jobs::paused_clause) + ")"; }

// Runs the lane's statement with exactly `params` bound and reads its one
// boolean.
Result<bool, StorageError> ask(const storage::Storage& storage, storage::ReadLabel label,
                               const std::string& sql, SqlParams params) {
  return storage::read_leased(storage, label, [&](sqlite3* db) -> Result<bool, StorageError> {
    auto st = TRY(storage::Statement::prepare_bound(db, sql, params));
    // A SELECT of EXISTS without a FROM yields one row even when nothing matches, so a missing row
    // is reported as an error and not taken for "no".
    if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
    return st.boolean(0);
  });
}

// Puts the two key bounds ahead of `rest`: held's {model, targets} becomes ?1 first key, ?2 end
// key, ?3 model, ?4 targets.
SqlParams with_key_range(SqlParams rest) {
  SqlParams params{std::string(kTranslateKeyFirst), std::string(kTranslateKeyEnd)};
  params.insert(params.end(), rest.begin(), rest.end());
  return params;
}

}  // namespace

// Takes ?3 the current time, ?4 the held file, ?5 the model revision and ?6 the targets. The focus
// set condition sits in the join on m, so a job whose file has no media row cannot match.
const std::string& fast_waiting_sql() {
  static const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM " + std::string(kTranslateJobOnFile) +
      " JOIN media_item m ON m.id=f.media_id AND " + std::string(focus_set_condition) + "\nWHERE " +
      std::string(kTranslateJobRange) +
      " AND j.state='queued' AND j.next_attempt_ms<=?3 AND j.file_id<>?4 AND " +
      of_configuration("?5", "?6") + ")";
  return sql;
}

// A walks from the focus media's files to their jobs (CROSS JOIN), so the
// answer costs the media's own jobs, not every translate job in the range.
const std::string& focus_waiting_sql() {
  // ?3 is the media, ?4 the revision, ?5 the targets, ?6 the queueing flag and ?7 the time. With
  // ?6 bound to 0 the second half is false whatever the audio jobs do. SQLite does not reorder a
  // CROSS JOIN, which is what keeps the files as the outer loop.
  static const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM file_entry f CROSS JOIN job j ON j.file_id=f.id AND "
      "j.stage='translate' AND j.state='queued' AND j.input_revision=f.revision\n"
      "WHERE f.media_id=?3 AND f.state='present' AND j.idempotency_key>=?1 AND "
      "j.idempotency_key<?2 AND j.next_attempt_ms<=?7 AND " +
      of_configuration("?4", "?5") +
      ")\nOR (?6 AND EXISTS(SELECT 1 FROM file_entry f CROSS JOIN job a ON a.file_id=f.id AND "
      "a.stage='audio' AND a.state='running' AND a.input_revision=f.revision\n"
      "WHERE f.media_id=?3 AND f.state='present'))";
  return sql;
}

const std::string& focus_warming_sql() {
  // The unary + keeps SQLite from using the digest term for an index, so it only filters the rows
  // the CROSS JOIN order reaches. A running job counts whatever its next_attempt_ms; a queued one
  // with 6000 does not count at ?3 = 5000.
  static const std::string sql =
      "SELECT " + not_paused() +
      " AND EXISTS(SELECT 1 FROM media_item m CROSS JOIN file_entry f ON f.media_id=m.id CROSS "
      "JOIN job a ON a.file_id=f.id AND a.stage='audio' AND a.input_revision=f.revision\n"
      "WHERE m.id=?1 AND m.subtitle_wanted>0 AND f.state='present' AND "
      "+json_extract(a.payload_json,'$.config_digest')=?2 AND (a.state='running' OR "
      "(a.state='queued' AND a.next_attempt_ms<=?3)))";
  return sql;
}

// Has no next_attempt_ms condition, so a job waiting for a later attempt still counts. A
// subtitle_wanted of 0 or NULL fails the > 0 test.
const std::string& held_sql() {
  static const std::string sql =
      "SELECT " + not_paused() + " AND EXISTS(SELECT 1 FROM " + std::string(kTranslateJobOnFile) +
      " JOIN media_item m ON m.id=f.media_id\nWHERE " + std::string(kTranslateJobRange) +
      " AND j.state='queued' AND m.subtitle_wanted>0 AND " + of_configuration("?3", "?4") + ")";
  return sql;
}

Result<bool, StorageError> paused(const storage::Storage& storage) {
  return storage::read_leased(storage,
                              "corvale::translation::stage::paused::{{closure}}::{{closure}}",
                              [](sqlite3* db) { return jobs::subtitles_paused(db); });
}

Result<bool, StorageError> focus_waiting(const storage::Storage& storage,
                                         std::string_view model_revision,
                                         std::string_view targets_json, int64_t focus_media_id,
                                         int64_t now_ms, bool queueing_pending) {
  // The flag is bound as 0 or 1, which SQL reads as false or true. The time comes last because the
  // text names it ?7.
  return ask(storage, "corvale::translation::stage::focus_waiting::{{closure}}::{{closure}}",
             focus_waiting_sql(),
             with_key_range({focus_media_id, std::string(model_revision), std::string(targets_json),
                             int64_t{queueing_pending}, now_ms}));
}

Result<bool, StorageError> fast_waiting(const storage::Storage& storage,
                                        std::string_view model_revision,
                                        std::string_view targets_json, int64_t now_ms,
                                        int64_t held_file_id) {
  // Here the time and the file come before the texts, unlike in focus_waiting. Both are int64_t,
  // so swapping them would still compile and quietly ask a different question.
  return ask(storage, "corvale::translation::stage::fast_waiting::{{closure}}::{{closure}}",
             fast_waiting_sql(),
             with_key_range(
                 {now_ms, held_file_id, std::string(model_revision), std::string(targets_json)}));
}

Result<bool, StorageError> focus_warming(const storage::Storage& storage,
                                         std::string_view audio_config_digest,
                                         int64_t focus_media_id, int64_t now_ms) {
  // Bound without with_key_range: this text reads only audio jobs and numbers its own values from
  // ?1, so a prefix would shift the media id to ?3.
  return ask(storage, "corvale::translation::stage::focus_warming::{{closure}}::{{closure}}",
             focus_warming_sql(),
             SqlParams{focus_media_id, std::string(audio_config_digest), now_ms});
}

Result<bool, StorageError> held(const storage::Storage& storage, std::string_view model_revision,
                                std::string_view targets_json) {
  return ask(storage, "corvale::translation::stage::held::{{closure}}::{{closure}}", held_sql(),
             with_key_range({std::string(model_revision), std::string(targets_json)}));
}

}  // namespace corvale::translation::stage
