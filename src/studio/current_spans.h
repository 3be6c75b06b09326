// The current speech spans of one media item: the spans of kind 'speech'
// with a start, of the active speech-recognition chunk runs ('asr/chunk-%')
// of the item's present primary file at that file's current revision.
//
// ?1 is the media id. Columns: id, start_ms. Order: start_ms, then id.
// Reading a subtitle file onto a track, counting its own lines, and the
// writes that park, show or remove them all use this one text (as a
// subquery selecting `id`), so they always agree on which spans count.
#pragma once

#include <string_view>

namespace corvale::studio {

inline constexpr std::string_view kCurrentSpeechSpansSql =
    "SELECT s.id AS id,s.start_ms AS start_ms FROM analysis_span s "
    "JOIN analysis_run r ON r.id=s.run_id "
    "JOIN file_entry f ON f.id=r.file_id "
    "WHERE r.active=1 AND r.stage LIKE 'asr/chunk-%' AND f.revision=r.file_revision "
    "AND f.is_primary=1 AND f.state='present' AND f.media_id=?1 "
    "AND s.kind='speech' AND s.start_ms IS NOT NULL "
    "ORDER BY s.start_ms,s.id";

}  // namespace corvale::studio
