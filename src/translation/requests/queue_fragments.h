// The SQL pieces the subtitle-queue commands build their statements from:
// whether an item's subtitles are ready, whether its translation or speech
// recognition failed, whether it still waits in the queue, the per-scope
// queue count and the line-count subquery; and the routine that turns a
// wished order of works into valid request times.
//
// Texts are built from fixed pieces joined by line breaks. An id expression
// is one of the program's own (kMediaIdExpr, a column alias of the caller's
// statement); a state list is one of the AudioStates below. Nothing a caller
// receives from outside ever reaches these texts.
//
//   std::string sql = "SELECT m.id FROM media_item m WHERE " + subtitle_state_sql();
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::translation::requests {

// The media id of the row under the alias `m`.
inline constexpr std::string_view kMediaIdExpr = "m.id";

// The quoted job-state lists audio_job_state_sql takes.
enum class AudioStates {
  Done,     // transcribed
  Failed,   // speech recognition failed or is blocked
  Running,  // transcribing
};

// True when the item `id` has a finished transcript of its current file
// revision that no later audio run superseded, and a finished translate job
// of it for every target of "translation.ready_rule" (none needed without
// the rule).
std::string subtitle_ready_sql(std::string_view id);

// True when a translate job of the current file revision of `id`, not a
// partial one, failed or is blocked for the rule's model revision and one of
// its targets.
std::string translate_failed_sql(std::string_view id);

// True when a file of `m` has an audio job of its current revision in one of
// `states`.
std::string audio_job_state_sql(AudioStates states);

// True when a file of `m` has an audio job of its current revision set
// aside because no speech recogniser was set up (jobs::kSpeechModelMissing)
// and no queued, running or finished audio job of that revision: the item
// waits for the speech-recognition pack, and nothing works on it meanwhile.
std::string audio_awaits_speech_pack_sql();

// True for a requested audio or video item of `m` with a present primary
// file that is neither ready nor failed (a failed speech recognition counts
// only while no run of it finished).
std::string subtitle_state_sql();

// One row: count, transcribed and ready among the requested audio and video
// items of `scope` (a predicate over `m`) that are ready or waiting.
std::string subtitle_queue_sql(std::string_view scope);

// A subquery counting (speech line, target) pairs of the primary file of
// `id`; with `translated` only the pairs whose line has a translation into
// that target by the rule's model revision or from a sidecar file.
std::string translated_line_filter_sql(std::string_view id, bool translated);

// `times` made strictly increasing in their order (each raised to the one
// before plus 1 when lower), never equal to `bulk_stamp`; sums saturate at
// the largest int64.
std::vector<int64_t> increasing_request_times(std::span<const int64_t> times,
                                              std::optional<int64_t> bulk_stamp);

}  // namespace corvale::translation::requests
