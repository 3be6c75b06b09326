// Importing a subtitle pack that another user made (pack_reader.h) into
// the local library. Each track of the manifest is matched to a local file
// by exact byte size and the BLAKE3 of the file's first MiB
// (pack_fingerprint.h); its SubRip subtitle then reaches the player:
//
// - the file has speech spans: each cue goes to the span whose start is
//   nearest (ties to the earlier span, at most kPackAlignMaxMs away); the
//   cues of one span are joined by line feeds in cue order, and each span
//   gets one 'sidecar' translation row of the pack's language, replacing
//   the span's machine rows of that language (the user's 'own' and
//   'own-off' rows stay). Rows are written in batches of kPackLineBatch,
//   one write of kLongWriteBudget each.
// - the file has none: the pack's source and translated subtitles are
//   written beside it as "<stem>.srt" and "<stem>.<lang>.srt", each only
//   when nothing is at that path (links never followed), and subtitles are
//   requested for the track. Each file is written through a part file in
//   that folder (part_file.h) and moved into place whole with a rename
//   that never replaces, so a killed import leaves no short sidecar that a
//   later import would take for the user's own.
//
// The work is bounded by the pack's size and the library's, never by how
// often a manifest repeats itself: the reader keeps one track of each file
// name (pack_reader.h), each size's candidates are read once, each library
// file's head is hashed at most once, a track whose file and entries were
// applied already by an earlier track of the pack changes nothing more
// (it is counted as matched), and cues are placed by binary search.
//
// A matched track whose subtitle entry (or source subtitle entry) is larger
// than the reader takes imports nothing of that entry: the entry is named
// in the result's too_large list.
//
// Tracks are handled in manifest order; a failure ends the import, and
// what earlier tracks and batches did stays. Entry names from the pack are
// never used as paths; the language in a file name passed the reader's
// language-tag check, so it holds no separator.
//
//   auto result = co_await import_pack(path, storage, clock, request);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "audio/sidecar/subtitle_parse.h"
#include "base/clock.h"
#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "studio/export_names.h"
#include "studio/pack_fingerprint.h"

namespace corvale::studio {

inline constexpr int64_t kPackAlignMaxMs = 2000;
inline constexpr size_t kPackLineBatch = 200;
inline constexpr size_t kPackCandidateLimit = 64;
// The longest text a translation row holds, in characters.
inline constexpr size_t kTranslationTextChars = 16384;
inline constexpr std::string_view kSidecarRevision = "sidecar";

struct PackImportResult {
  std::string work_title;
  std::string language;
  uint64_t tracks = 0;
  uint64_t matched = 0;
  uint64_t lines = 0;
  uint64_t files_written = 0;
  std::vector<std::string> unmatched;
  // The entries of matched tracks that were not imported for being larger
  // than kPackEntryMaxBytes, in manifest order, each once.
  std::vector<std::string> too_large;
  friend bool operator==(const PackImportResult&, const PackImportResult&) = default;
};
CORVALE_JSON_RECORD(PackImportResult, "PackImportResult", CORVALE_FIELD(work_title),
                    CORVALE_FIELD(language), CORVALE_FIELD(tracks), CORVALE_FIELD(matched),
                    CORVALE_FIELD(lines), CORVALE_FIELD(files_written), CORVALE_FIELD(unmatched),
                    CORVALE_FIELD(too_large));

// A library file that may be a pack track.
struct TrackCandidate {
  int64_t file_id = 0;
  int64_t media_id = 0;
  std::string path;
  friend bool operator==(const TrackCandidate&, const TrackCandidate&) = default;
};

struct SpanStart {
  int64_t span_id = 0;
  int64_t start_ms = 0;
  friend bool operator==(const SpanStart&, const SpanStart&) = default;
};

// Present primary files of exactly `byte_size` bytes, at most
// kPackCandidateLimit, in the catalogue's own order; a row whose stored
// paths do not decode is left out.
Result<std::vector<TrackCandidate>, storage::StorageError> pack_track_candidates(
    sqlite3* db, int64_t byte_size);

// The file's speech spans with a start, of its active speech-recognition
// chunk runs at its current revision, by start.
Result<std::vector<SpanStart>, storage::StorageError> file_speech_spans(sqlite3* db,
                                                                        int64_t file_id);

// Matches pack tracks to candidate files within one import, hashing the
// head of each library file (by file id) at most once; a file that cannot
// be read is remembered as such.
class TrackMatcher {
 public:
  using Hasher = std::function<Result<std::string, storage::StorageError>(std::string_view path)>;
  explicit TrackMatcher(Hasher hash = &head_blake3_hex);

  // The first of `candidates` whose head fingerprint is exactly `print`;
  // unreadable ones are passed over.
  std::optional<TrackCandidate> first_match(const std::vector<TrackCandidate>& candidates,
                                            const std::string& print);
  // True when every candidate was hashed (or found unreadable) already, so
  // that first_match reads no file.
  bool knows_all(const std::vector<TrackCandidate>& candidates) const;

 private:
  Hasher hash_;
  std::unordered_map<int64_t, std::optional<std::string>> heads_;
};

// One translation row to write: a span and its text.
using PackLine = std::pair<int64_t, std::string>;

// The cues placed on `spans` (sorted by start): each cue on the nearest
// span within kPackAlignMaxMs (the earlier of two equally near), others
// dropped; one line per span in span order, its cues' texts joined by line
// feeds in cue order and cut to kTranslationTextChars characters.
std::vector<PackLine> align_pack_cues(const std::vector<audio::Cue>& cues,
                                      const std::vector<SpanStart>& spans);

// Inside the caller's write: each line replaces the span's rows of
// `language` other than 'own' and 'own-off' with a 'sidecar' row. The
// number of rows inserted.
Result<int64_t, storage::StorageError> write_pack_lines(sqlite3* db, std::string_view language,
                                                        const std::vector<PackLine>& lines,
                                                        int64_t created_ms);

// The sidecars of an untranscribed track beside `audio_path` (each text
// given, the source one first), after removing the part files a killed
// earlier import left in that folder. The number of files written; a name
// that is taken, or longer than the file system takes (kMaxFileNameBytes),
// is passed over.
Result<uint64_t, storage::StorageError> write_pack_sidecars(
    const std::string& audio_path, const std::optional<std::string>& source,
    const std::optional<std::string>& translation, const std::string& language,
    const FileWriter& writer = disk_writer());

// The subtitle queue refused the request of a matched track. The queue's
// own error belongs to the layer that gave the hook, which keeps it and
// answers with it; the import only ends here.
struct SubtitlesRefused {
  int64_t media_id = 0;
  friend bool operator==(const SubtitlesRefused&, const SubtitlesRefused&) = default;
};

// What the import asks of the subtitle queue for a matched track without
// spans: the track's subtitles requested like a track the user asked for.
using RequestTrackSubtitles =
    std::function<asio::awaitable<Result<void, SubtitlesRefused>>(int64_t media_id)>;

// A catalogue or pack failure, or the queue's refusal of a request.
using PackImportError = std::variant<storage::StorageError, SubtitlesRefused>;

asio::awaitable<Result<PackImportResult, PackImportError>> import_pack(
    std::string path, storage::Storage storage, std::shared_ptr<const Clock> clock,
    RequestTrackSubtitles request_subtitles);

}  // namespace corvale::studio
