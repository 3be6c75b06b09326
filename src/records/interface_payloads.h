// Payloads sent to the interface: LibraryProgress (`library-progress` and
// `scan_snapshot`), PlaybackAsset, SpriteMeta, WaveformInfo, the layout plan's
// Skipped list and the media tag entries of a media row.
#pragma once  // Map: docs/architecture.md#records

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace corvale::records {

// Resuming: the start-up catalogue pass runs before the scans that a kill
// cut short are queued again.
enum class LibraryStatus { Idle, Running, Completed, Failed, Resuming };
CORVALE_JSON_ENUM(LibraryStatus, "LibraryStatus", "idle", "running", "completed", "failed",
                  "resuming");

struct LibraryProgress {
  uint64_t sequence = 0;
  uint64_t generation = 0;
  LibraryStatus status = LibraryStatus::Idle;
  std::optional<int64_t> root_id;
  uint64_t discovered = 0;
  uint64_t indexed = 0;
  uint32_t pending = 0;
  std::vector<int64_t> queued_roots;
  std::optional<std::string> notice;
  std::optional<std::string> intake;
  uint64_t skipped = 0;
  std::optional<std::string> error;
  std::optional<std::string> analysis_error;
  // While a scan runs its root's probe jobs: the jobs probed, and that
  // count plus the jobs still waiting ("probing N of M"); probe_total is 0
  // when no probe jobs wait.
  uint64_t probed = 0;
  uint64_t probe_total = 0;
  friend bool operator==(const LibraryProgress&, const LibraryProgress&) = default;
};
CORVALE_JSON_RECORD(LibraryProgress, "LibraryProgress", CORVALE_FIELD(sequence),
                    CORVALE_FIELD(generation), CORVALE_FIELD(status), CORVALE_FIELD(root_id),
                    CORVALE_FIELD(discovered), CORVALE_FIELD(indexed), CORVALE_FIELD(pending),
                    CORVALE_FIELD(queued_roots), CORVALE_FIELD(notice), CORVALE_FIELD(intake),
                    CORVALE_FIELD(skipped), CORVALE_FIELD(error), CORVALE_FIELD(analysis_error),
                    CORVALE_FIELD(probed), CORVALE_FIELD(probe_total));

std::string write_library_progress(const LibraryProgress& p);

struct PlaybackAsset {
  std::string url;
  std::string token;
  std::string mime;
  std::string kind;
  std::optional<std::string> playback_note;
  friend bool operator==(const PlaybackAsset&, const PlaybackAsset&) = default;
};
CORVALE_JSON_RECORD(PlaybackAsset, "PlaybackAsset", CORVALE_FIELD(url), CORVALE_FIELD(token),
                    CORVALE_FIELD(mime), CORVALE_FIELD(kind), CORVALE_FIELD(playback_note));

struct SpriteMeta {
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t count = 0;
  int64_t step_ms = 0;
  friend bool operator==(const SpriteMeta&, const SpriteMeta&) = default;
};
CORVALE_JSON_RECORD(SpriteMeta, "SpriteMeta", CORVALE_FIELD(columns), CORVALE_FIELD(rows),
                    CORVALE_FIELD(cell_width), CORVALE_FIELD(cell_height), CORVALE_FIELD(count),
                    CORVALE_FIELD(step_ms));

void write_sprite_meta(json::Writer& w, const SpriteMeta& meta);
Result<SpriteMeta, json::JsonError> parse_sprite_meta(std::string_view text);

struct WaveformInfo {
  std::vector<float> peaks;
  uint64_t duration_ms = 0;
  friend bool operator==(const WaveformInfo&, const WaveformInfo&) = default;
};
void corvale_json_write(json::Writer& w, const WaveformInfo& info);
json::Status corvale_json_read(json::Reader& r, WaveformInfo& info);

// Appends the waveform object. A peak that is not finite is written as 0.0,
// so that the waveform cache can always read its own file back.
void write_waveform(json::Writer& w, const WaveformInfo& info);
Result<WaveformInfo, json::JsonError> parse_waveform(std::string_view text);

struct Skipped {
  int64_t work_id = 0;
  std::string title;
  std::string reason;
  friend bool operator==(const Skipped&, const Skipped&) = default;
};
CORVALE_JSON_RECORD(Skipped, "Skipped", CORVALE_FIELD(work_id), CORVALE_FIELD(title),
                    CORVALE_FIELD(reason));

// Appends the list as a JSON array.
void write_skipped(json::Writer& w, const std::vector<Skipped>& skipped);
Result<std::vector<Skipped>, json::JsonError> parse_skipped(std::string_view text);

struct MediaTagEntry {
  int64_t id = 0;
  std::string name;
  int64_t confidence_bp = 0;
  std::string source;
  std::string tag_namespace;
  std::string key;
  friend bool operator==(const MediaTagEntry&, const MediaTagEntry&) = default;
};
CORVALE_JSON_RECORD(MediaTagEntry, "MediaTagEntry", CORVALE_FIELD(id), CORVALE_FIELD(name),
                    CORVALE_FIELD(confidence_bp), CORVALE_FIELD(source),
                    CORVALE_FIELD(tag_namespace).rename("namespace"), CORVALE_FIELD(key));

}  // namespace corvale::records
