/*
 * Builds the sort keys of audio work from one array of SQL expressions and reads the pause
 * setting. Shorter orders are prefixes of that array, so moving an entry changes both the full
 * order and the callers that take fewer keys. The placeholder is pasted in as text; its value is
 * bound by the caller.
 */
#include "jobs/lease/queue_predicates.h"

#include <array>

#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The 14 keys of the audio order: key 1 carries the placeholder, keys 6, 7,
// 9 and 10 are built from the fragments.
std::array<std::string, 14> order_keys(std::string_view placeholder) {
  const std::string explicit_clause(explicit_request_clause);
  return {
      "m.id=" + std::string(placeholder) + " DESC",
      "coalesce(m.work_id=fm.work_id,0) DESC",
      "CASE WHEN m.work_id=fm.work_id THEN "
      "(coalesce(m.disc_number,1),coalesce(m.track_number,0))<"
      "(coalesce(fm.disc_number,1),coalesce(fm.track_number,0)) END",
      "CASE WHEN m.work_id=fm.work_id THEN coalesce(m.disc_number,1) END",
      "CASE WHEN m.work_id=fm.work_id THEN m.track_number END NULLS LAST",
      std::string(focus_clause) + " DESC",
      explicit_clause + " DESC",
      "m.subtitle_wanted DESC",
      "CASE WHEN " + explicit_clause + " THEN m.subtitle_wanted_ms END",
      "CASE WHEN " + explicit_clause + " THEN NULL ELSE coalesce(m.work_id,0) END DESC",
      "coalesce(m.work_id,0)",
      "coalesce(m.disc_number,1)",
      "coalesce(m.track_number,2147483647)",
      "m.id",
  };
}

}  // namespace

std::string subtitle_queue_order_keys(std::string_view placeholder, int count) {
  const auto keys = order_keys(placeholder);
  std::string out;
  // A count above 14 gives the whole list; 0 or less gives an empty string, which cannot stand
  // after ORDER BY.
  for (int i = 0; i < count && i < static_cast<int>(keys.size()); ++i) {
    if (i > 0) out += ',';
    out += keys[i];
  }
  return out;
}

std::string subtitle_queue_order(std::string_view placeholder) {
  return subtitle_queue_order_keys(placeholder, 14);
}

Result<bool, storage::StorageError> subtitles_paused(sqlite3* db) {
  static const std::string sql = "SELECT " + std::string(paused_clause);
  auto st = TRY(storage::Statement::cached(db, sql));
  // A SELECT without FROM yields one row even when the setting is absent (0=1, so false); no row
  // is therefore an error, not "running".
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return st->boolean(0);
}

}  // namespace corvale::jobs
