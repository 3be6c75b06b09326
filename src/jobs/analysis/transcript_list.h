// The transcript listing: the spoken lines of one media item with their
// display windows, display cues and translations, a page at a time, keyed
// by line id, optionally narrowed by a search text.
//
// A line is a speech span of an active analysis run on the current revision
// of any file of the item. Translations follow the shared ranking of
// translation_rank.h; rows of revision "own-off" are never read. Cues come
// from a cue builder handed in by the caller (the audio-analysis cue
// builder in the program; whole_line_cue where lines are not split).
//
//   TranscriptQuery q = TRY(prepare_transcript_query(args, machine_revision));
//   TranscriptPage page = TRY(list_transcript_page(lease.connection(), q, whole_line_cue));
//   std::string json = write_transcript_page(page);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

using storage::StorageError;

inline constexpr uint32_t kTranscriptPageMax = 128;
inline constexpr size_t kTranscriptSearchMaxBytes = 1024;
inline constexpr size_t kTranscriptTargetsMax = 8;
// Line and translation texts are cut to this many characters.
inline constexpr int kTranscriptTextChars = 4096;

struct TranscriptCue {
  int64_t display_start_ms = 0;
  int64_t display_end_ms = 0;
  std::string text;
  std::map<std::string, std::string> translations;
  friend bool operator==(const TranscriptCue&, const TranscriptCue&) = default;
};

struct TranscriptLine {
  int64_t id = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  int64_t display_start_ms = 0;
  int64_t display_end_ms = 0;
  std::string text;
  std::map<std::string, std::string> translations;
  std::vector<TranscriptCue> cues;
  friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

struct TranscriptPage {
  std::vector<TranscriptLine> items;
  std::optional<int64_t> next_cursor;
  // A first page without lines of a track whose own subtitle files lie
  // beside it: they are read when its subtitles are made. Written as
  // "subtitle_files":true only when set.
  bool subtitle_files = false;
};

// The arguments of the command, as the interface sends them.
struct TranscriptArgs {
  int64_t media_id = 0;
  std::optional<int64_t> cursor;
  std::optional<std::string> query;
  uint32_t limit = 0;
  std::vector<std::string> targets;
};

// What the read needs: the checked arguments, the normalized targets and the
// current machine-translation revision.
struct TranscriptQuery {
  int64_t media_id = 0;
  std::optional<int64_t> cursor;
  std::optional<std::string> search;
  uint32_t limit = 0;
  std::vector<std::string> targets;
  // None when the built-in translation pack is unknown: then no machine
  // revision is preferred over another.
  std::optional<std::string> machine_revision;
};

// The entries that are exactly "ko", "en", "zh" or "zh-hant", each kept at its
// first occurrence, in the given order; everything else is dropped.
std::vector<std::string> normalize_translation_targets(const std::vector<std::string>& targets);

// Checks the arguments before anything is read: coded INVALID_LIMIT for a
// limit outside 1..128, a search text over 1024 UTF-8 bytes or more than 8
// targets (counted before normalizing). Then normalizes the targets.
Result<TranscriptQuery, StorageError> prepare_transcript_query(
    const TranscriptArgs& args, std::optional<std::string> machine_revision);

// The path of the media item's present primary file (its root's path joined
// with its relative path); none without such a file or when the path cannot
// be joined safely.
Result<std::optional<std::string>, StorageError> primary_file_path(sqlite3* db, int64_t media_id);

// The end of a line's display window from its start, end and the start of
// the next line (by time): at least 833 ms and at least until the line's
// end, cut 83 ms before a next line that starts sooner or within 500 ms,
// at most 7000 ms and at least 42 ms after the start.
int64_t transcript_display_end(int64_t start_ms, int64_t end_ms,
                               std::optional<int64_t> next_start_ms);

// ---------------------------------------------------------------------------
// Cue building.

struct CueSource {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::optional<int64_t> next_start_ms;
  std::string_view text;
  // (language, translation text), in the order of the asked targets.
  const std::vector<std::pair<std::string, std::string>>* translations = nullptr;
};

struct BuiltCue {
  int64_t display_start_ms = 0;
  int64_t display_end_ms = 0;
  std::string text;
  // One entry per translation pair of the source, in the same order.
  std::vector<std::optional<std::string>> translations;
};

// Splits one line into its display cues.
using TranscriptCueBuilder = std::function<std::vector<BuiltCue>(const CueSource&)>;

// One cue for the whole line, from its start to the end of its display
// window, with every translation whole: what a line that is not split gets.
std::vector<BuiltCue> whole_line_cue(const CueSource& line);

// ---------------------------------------------------------------------------
// Reading.

// One page on a connection the caller holds. Two statements, no enclosing
// transaction.
Result<TranscriptPage, StorageError> list_transcript_page(sqlite3* db, const TranscriptQuery& query,
                                                          const TranscriptCueBuilder& cues);

// {"items":[...],"next_cursor":N|null}
std::string write_transcript_page(const TranscriptPage& page);

}  // namespace corvale::jobs
