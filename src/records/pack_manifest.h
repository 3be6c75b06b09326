// The subtitle pack's manifest.json: PackManifest with its TrackPrint list.
// Written in the pretty form (two-space indent, no final newline); read with
// the strict reader, which checks types but not values (the pack import
// checks the format and language itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

inline constexpr std::string_view kPackFormat = "quillory-subtitle-pack/1";

struct TrackPrint {
  std::string file;
  std::optional<int64_t> duration_ms;
  int64_t byte_size = 0;
  std::string head_blake3;
  std::vector<std::string> subtitles;
  std::optional<std::string> source_subtitle;
  friend bool operator==(const TrackPrint&, const TrackPrint&) = default;
};
CORVALE_JSON_RECORD(TrackPrint, "TrackPrint", CORVALE_FIELD(file), CORVALE_FIELD(duration_ms),
                    CORVALE_FIELD(byte_size), CORVALE_FIELD(head_blake3), CORVALE_FIELD(subtitles),
                    CORVALE_FIELD(source_subtitle));

struct PackManifest {
  std::string format{kPackFormat};
  std::string work_title;
  std::optional<std::string> code;
  std::optional<std::string> circle;
  std::vector<std::string> voice_actors;
  std::string language;
  std::string rights;
  std::string rights_note;
  std::string licensor;
  std::string translator;
  std::string reviewer;
  int64_t created_ms = 0;
  uint64_t lines = 0;
  std::vector<TrackPrint> tracks;
  uint64_t qa_errors = 0;
  uint64_t qa_warnings = 0;
  friend bool operator==(const PackManifest&, const PackManifest&) = default;
};
CORVALE_JSON_RECORD(PackManifest, "PackManifest", CORVALE_FIELD(format), CORVALE_FIELD(work_title),
                    CORVALE_FIELD(code), CORVALE_FIELD(circle), CORVALE_FIELD(voice_actors),
                    CORVALE_FIELD(language), CORVALE_FIELD(rights), CORVALE_FIELD(rights_note),
                    CORVALE_FIELD(licensor), CORVALE_FIELD(translator), CORVALE_FIELD(reviewer),
                    CORVALE_FIELD(created_ms), CORVALE_FIELD(lines), CORVALE_FIELD(tracks),
                    CORVALE_FIELD(qa_errors), CORVALE_FIELD(qa_warnings));

// Size cap for manifest.json: a manifest of thousands of tracks stays far
// below it.
inline constexpr size_t kMaxManifestBytes = size_t{8} << 20;

// The whole manifest.json text (pretty form, no final newline).
std::string write_pack_manifest(const PackManifest& m);
// Reads manifest.json; only whitespace may follow the object.
Result<PackManifest, json::JsonError> parse_pack_manifest(std::string_view bytes);

}  // namespace corvale::records
