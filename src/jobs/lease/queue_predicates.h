// Subtitle queue predicates: the fixed SQL texts through which every job
// statement reads the subtitle request state, so that claiming, enqueueing,
// the pause and sync services and the queue queries agree on what is
// wanted, what is in focus, what is paused and in which order audio work
// runs.
//
// The request state lives on media_item (subtitle_wanted: 0 not wanted,
// 1 wanted, 2 the focus; subtitle_wanted_ms: the request time, NULL when
// never requested) and in two app settings: "subtitles.bulk_ms" (the time
// of the library-wide request, a JSON integer) and "subtitles.paused".
// A request is explicit when its time differs from "subtitles.bulk_ms"; a
// NULL time or an absent setting also counts as explicit.
//
// The fragments are inserted whole into the caller's statement text; they
// bind nothing. They use the alias `m` for the media row and `fm` for the
// focus media row (a LEFT JOIN media_item fm ON fm.id=<focus placeholder>,
// no row when the focus id is 0).
//
//   std::string sql = "SELECT m.id FROM media_item m LEFT JOIN media_item fm ON fm.id=?1"
//                     " WHERE " + std::string(focus_clause) +
//                     " ORDER BY " + subtitle_queue_order("?1");
//   bool paused = TRY(subtitles_paused(db));
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

// True when the media is wanted and is the focus, or was requested
// explicitly, or belongs to a work that holds a focus media item.
inline constexpr std::string_view focus_clause =
    "(m.subtitle_wanted>0 AND (m.subtitle_wanted=2\n"
    "  OR coalesce(m.subtitle_wanted_ms<>(SELECT CAST(value_json AS INTEGER) FROM app_setting "
    "WHERE key='subtitles.bulk_ms'),1)\n"
    "  OR (m.work_id IS NOT NULL AND m.work_id IN (SELECT fq_w.work_id FROM media_item fq_w "
    "WHERE fq_w.subtitle_wanted=2 AND fq_w.work_id IS NOT NULL))))";

// True when the media is wanted and its request is not the library-wide one.
inline constexpr std::string_view explicit_request_clause =
    "(m.subtitle_wanted>0 AND coalesce(m.subtitle_wanted_ms<>(SELECT CAST(value_json AS INTEGER) "
    "FROM app_setting WHERE key='subtitles.bulk_ms'),1))";

// True while a library-wide request is in force: some media item is wanted
// with the library-wide time. Never true while "subtitles.bulk_ms" is absent.
inline constexpr std::string_view bulk_active_clause =
    "EXISTS(SELECT 1 FROM media_item sb WHERE sb.subtitle_wanted=1 AND "
    "sb.subtitle_wanted_ms=(SELECT CAST(value_json AS INTEGER) FROM app_setting WHERE "
    "key='subtitles.bulk_ms'))";

// True when the media's work has a product code equal to its rj_code,
// confirmed by 'path', 'path_and_ocr' or 'user', and a title other than that
// code; false for media without a work.
inline constexpr std::string_view confirmed_code_clause =
    "EXISTS(SELECT 1 FROM work w JOIN work_product_code p ON p.work_id=w.id AND p.code=w.rj_code "
    "AND p.confirmed_by IN ('path','path_and_ocr','user') WHERE w.id=m.work_id AND "
    "w.title<>w.rj_code)";

// 1 while "subtitles.paused" holds JSON true or the number 1, else 0; never
// NULL; needs no alias.
inline constexpr std::string_view paused_clause =
    "coalesce((SELECT json_extract(value_json,'$') FROM app_setting WHERE "
    "key='subtitles.paused'),0)=1";

// The ORDER BY list of audio work (14 keys joined by commas, no "ORDER BY"),
// with `placeholder` (for example "?6") carrying the focus media id in the
// first key: the focus media item; the rest of its work from the focus
// (disc, track) position on, then the earlier tracks; media in focus;
// explicit requests (oldest first) before library-wide ones; then work,
// disc, track and media id. Callers append their own last keys.
std::string subtitle_queue_order(std::string_view placeholder);

// The first `count` keys of subtitle_queue_order (1..14), joined the same
// way. The claims of the stages other than audio use the first 8.
std::string subtitle_queue_order_keys(std::string_view placeholder, int count);

// Whether background subtitle work is paused: runs "SELECT " + paused_clause
// on `db` (the claim's write connection or a leased read connection). The
// statement's SQLite error is returned as is.
Result<bool, storage::StorageError> subtitles_paused(sqlite3* db);

}  // namespace corvale::jobs
