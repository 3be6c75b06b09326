// Attaching the user's own subtitle file (SubRip, WebVTT or LRC) to a track:
// its cues become the track's own lines ('own' translation rows, own_lines.h)
// in one language, replacing that language's own and parked lines.
//
// attach_own_subtitle runs, each step only after the previous one succeeded:
//   1. the name keys and the language tag of the file's name
//      (subtitle_file_keys) and the language decision (choose_language);
//   2. the file read on the blocking pool (no catalogue connection): it must
//      pass is_subtitle_file, is opened without following a final link, at
//      most kOwnSubtitleFileLimit bytes are accepted, the bytes are decoded
//      as UTF-8 with U+FFFD for what does not decode, and parsed by the
//      lower-cased extension;
//   3. without a media id, the track whose keys match the file's keys
//      (own_track, match_own_track);
//   4. the track's title and current speech spans (own_subtitle_target);
//   5. each cue on the span whose start is nearest, within kOwnCueReach
//      (align_own_cues);
//   6. one write of kLongWriteBudget (replace_own_lines).
// Refusals are catalogue refusals with the codes of studio_codes.h:
// SUBTITLE_LANGUAGE, SUBTITLE_EMPTY (no subtitle file, unreadable, too
// large, no cues, or no cue near a span), SUBTITLE_NO_TRACK,
// SUBTITLE_AMBIGUOUS, SUBTITLE_NO_TRANSCRIPT. Any failure before the write
// leaves the catalogue unchanged. Storage errors pass through unchanged.
//
//   auto done = co_await attach_own_subtitle(storage, std::nullopt,
//                                            "/drop/01_Opening.ko.srt", {"ko"}, clock);
//   // done->media_id, track, language, applied, unmatched
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sidecar/subtitle_parse.h"
#include "base/clock.h"
#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "studio/pack_import.h"

namespace corvale::studio {

// 8 MiB: far beyond any subtitle file; one byte more is read to tell a file
// of exactly this size from a larger one.
inline constexpr size_t kOwnSubtitleFileLimit = size_t{8} << 20;
// A cue belongs to the nearest span only when their starts are at most this
// far apart.
inline constexpr int64_t kOwnCueReach = 2000;

// A track a subtitle file could belong to: an audio or video item with a
// present primary file.
struct OwnTrackRow {
  int64_t media_id = 0;
  std::string title;
  std::string display_name;  // the primary file's name as shown
  friend bool operator==(const OwnTrackRow&, const OwnTrackRow&) = default;
};

// The chosen track's title and its current speech spans, by start, then id.
struct OwnSubtitleTarget {
  std::string title;
  std::vector<SpanStart> spans;
  friend bool operator==(const OwnSubtitleTarget&, const OwnSubtitleTarget&) = default;
};

struct AttachedOwnSubtitle {
  int64_t media_id = 0;
  std::string track;
  std::string language;
  uint64_t applied = 0;    // own lines written, one a span
  uint64_t unmatched = 0;  // cues that found no span
  friend bool operator==(const AttachedOwnSubtitle&, const AttachedOwnSubtitle&) = default;
};
CORVALE_JSON_RECORD(AttachedOwnSubtitle, "AttachedOwnSubtitle", CORVALE_FIELD(media_id),
                    CORVALE_FIELD(track), CORVALE_FIELD(language), CORVALE_FIELD(applied),
                    CORVALE_FIELD(unmatched));

// What a subtitle file's name says: one or two lower-case keys and the
// language tag it carries, if any.
struct SubtitleFileKeys {
  std::vector<std::string> keys;
  std::optional<std::string> language;
  friend bool operator==(const SubtitleFileKeys&, const SubtitleFileKeys&) = default;
};

// The cues placed on spans: span id -> the trimmed texts of its cues joined
// by line feeds, in cue order.
struct AlignedCues {
  std::map<int64_t, std::string> lines;
  uint64_t unmatched = 0;
};

// True for an existing entry (links followed) that is neither a folder nor
// itself a symbolic link, whose name has an extension (a '.' that is not
// its first character) that is, lower-cased, "srt", "vtt" or "lrc".
bool is_subtitle_file(std::string_view path);

// The lower-cased stem of the path's file name (the part before the last
// '.', the whole name without one or when its only '.' leads). When the text
// after the stem's last '.' is a tag normalize_lang_code knows, the tag is
// the language and the text before the dot the base name; else the base name
// is the whole stem. The keys: the base name, and when it starts with 1 to 3
// ASCII digits, '_' and more text, also the text after that '_'. A path
// without a file name gives the one empty key.
SubtitleFileKeys subtitle_file_keys(std::string_view path);

// The file's tag when `languages` offers it byte for byte, else the first
// offered language; it must be 2 to 8 of a-z and '-'. Refused with
// SUBTITLE_LANGUAGE.
Result<std::string, storage::StorageError> choose_language(
    const std::optional<std::string>& file_tag, const std::vector<std::string>& languages);

// The one track whose key A (the lower-cased stem of display_name) or key B
// (the title made file-safe, lower-cased) equals one of `keys`. None:
// SUBTITLE_NO_TRACK; several: SUBTITLE_AMBIGUOUS.
Result<int64_t, storage::StorageError> match_own_track(const std::vector<OwnTrackRow>& tracks,
                                                       const std::vector<std::string>& keys);

// Each cue on the first span (in the given order) of the least distance
// between the starts; beyond kOwnCueReach it is unmatched.
AlignedCues align_own_cues(const std::vector<audio::Cue>& cues,
                           const std::vector<SpanStart>& spans);

// The file's cues, or SUBTITLE_EMPTY for a path that is no subtitle file,
// cannot be opened or read, is larger than kOwnSubtitleFileLimit, or has no
// cues. Blocking.
Result<std::vector<audio::Cue>, storage::StorageError> read_own_subtitle_file(
    const std::string& path);

// Inside the caller's write: deletes the language's 'own' and 'own-off' rows
// of the media item's current speech spans, then inserts one 'own' row a
// line in ascending span id, texts cut to kOwnLineChars characters, all
// with one created_ms read from `clock`. The rows inserted.
Result<int64_t, storage::StorageError> replace_own_lines(sqlite3* db, int64_t media_id,
                                                         std::string_view language,
                                                         const std::map<int64_t, std::string>& lines,
                                                         const Clock& clock);

// The blocking reads behind the attach (each on its own lease).
Result<std::vector<OwnTrackRow>, storage::StorageError> read_own_tracks(sqlite3* db);
Result<OwnSubtitleTarget, storage::StorageError> read_own_subtitle_target(sqlite3* db,
                                                                          int64_t media_id);

// Every audio or video item with a present primary file, in no set order.
asio::awaitable<Result<std::vector<OwnTrackRow>, storage::StorageError>> own_track(
    storage::Storage storage);

// The item's title and current spans; SUBTITLE_NO_TRACK for an unknown id
// (the spans are then not read).
asio::awaitable<Result<OwnSubtitleTarget, storage::StorageError>> own_subtitle_target(
    storage::Storage storage, int64_t media_id);

asio::awaitable<Result<AttachedOwnSubtitle, storage::StorageError>> attach_own_subtitle(
    storage::Storage storage, std::optional<int64_t> media_id, std::string path,
    std::vector<std::string> languages, std::shared_ptr<const Clock> clock);

}  // namespace corvale::studio
