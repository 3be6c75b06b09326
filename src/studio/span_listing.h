// The lines of a work: the speech spans of its present primary audio and
// video files, from the active speech-recognition chunk runs of each file's
// current revision, with a start time.
//
// ?1 is the work id. Columns: id (the span id), media_id, track (the media
// title), start_ms, end_ms, source (the span's text). Order: disc (missing
// counts as 1), track number (missing counts as 999999, after every
// numbered track of its disc), title by bytes, media id, start, span id;
// so the lines of one media item are consecutive and in start order.
//
// The studio's line list, its project counts and QA all read this one
// statement, so they always agree on what a line is.
#pragma once

#include <string_view>

namespace corvale::studio {

inline constexpr std::string_view kSpanListingSql =
    "SELECT s.id AS id,m.id AS media_id,m.title AS track,s.start_ms AS start_ms,"
    "s.end_ms AS end_ms,s.text AS source "
    "FROM media_item m "
    "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' "
    "JOIN analysis_run r ON r.file_id=f.id AND r.active=1 AND r.file_revision=f.revision "
    "AND r.stage LIKE 'asr/chunk-%' "
    "JOIN analysis_span s ON s.run_id=r.id AND s.kind='speech' AND s.start_ms IS NOT NULL "
    "WHERE m.work_id=?1 AND m.kind IN ('audio','video') "
    "ORDER BY coalesce(m.disc_number,1),coalesce(m.track_number,999999),m.title,m.id,"
    "s.start_ms,s.id";

}  // namespace corvale::studio
