// The exchange folder: the user's own catalogue facts as plain JSON files,
// one record a file, in five sub-folders of a chosen folder:
//
//   performers/<stem>.json     PerformerJson   (one a person)
//   studios/<stem>.json        StudioJson      (one a studio)
//   tags/<stem>.json           TagJson         (one a tag)
//   scenes/<stem>.<suffix>.json  SceneJson     (one a video item)
//   images/<stem>.<suffix>.json  SceneJson     (one an image item)
//
// Records never carry catalogue ids: they refer to each other by name, and
// a media record names its file by its full path and its fingerprints.
// Files are written in the pretty JSON form (json::WriteOptions{.pretty}):
// two-space indentation, one member a line, no line break after the last
// brace. Each record's writer leaves a member out under the rule noted at
// the field.
//
//   export_file_stem("a/b:c")            -> "a_b_c"
//   scene_stem_source(scene)             -> "clip" for files {"/v/clip.mp4"}
//   format_utc_timestamp(-1)             -> "1969-12-31T23:59:59Z"
//   std::string text = scene_json_text(scene);
#pragma once  // Map: docs/architecture.md#exchange

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/exchange_records.h"

namespace corvale::exchange {

struct PerformerJson {
  std::string name;                  // always written
  std::vector<std::string> aliases;  // written when not empty
  friend bool operator==(const PerformerJson&, const PerformerJson&) = default;
};

struct StudioJson {
  std::string name;                          // always written
  std::optional<std::string> parent_studio;  // written when present and not empty
  friend bool operator==(const StudioJson&, const StudioJson&) = default;
};

struct TagJson {
  std::string name;                  // always written
  std::vector<std::string> aliases;  // written when not empty
  std::vector<std::string> parents;  // written when not empty
  friend bool operator==(const TagJson&, const TagJson&) = default;
};

// A video or image media item, members in the order they are written.
struct SceneJson {
  std::optional<std::string> title;    // when not empty
  std::optional<std::string> studio;   // when not empty
  std::optional<std::string> url;      // when not empty
  std::optional<std::string> date;     // when not empty (YYYY-MM-DD)
  std::optional<int64_t> rating;       // when present, 0 included
  bool organized = false;              // only when true
  int64_t play_count = 0;              // when not 0
  int64_t play_duration = 0;           // whole seconds, when not 0
  std::optional<double> resume_time;   // seconds, when present, 0 included
  std::optional<std::string> details;  // when not empty
  std::vector<std::string> performers;
  std::vector<std::string> tags;
  std::vector<records::MarkerJson> markers;
  std::vector<std::string> files;  // full paths; the export writes the primary file's
  std::vector<records::FingerprintJson> fingerprints;
  std::optional<std::string> created_at;  // when present
  std::optional<std::string> updated_at;  // when present
  friend bool operator==(const SceneJson&, const SceneJson&) = default;
};

// The five lists of one export, in the order they are written.
struct ExchangeFolder {
  std::vector<PerformerJson> performers;
  std::vector<StudioJson> studios;
  std::vector<TagJson> tags;
  std::vector<SceneJson> scenes;
  std::vector<SceneJson> images;
  // Read back from files: the file of each record, list by list (a list
  // may be shorter than its records when they were not read from files).
  std::vector<std::string> performer_files;
  std::vector<std::string> studio_files;
  std::vector<std::string> tag_files;
  std::vector<std::string> scene_files;
  std::vector<std::string> image_files;
  // What the read passed over, each "<path>: <why>".
  std::vector<std::string> skipped;
};

// The files written to each sub-folder, and the folder as text.
struct ExchangeCounts {
  uint64_t performers = 0;
  uint64_t studios = 0;
  uint64_t tags = 0;
  uint64_t scenes = 0;
  uint64_t images = 0;
  uint64_t unmatched = 0;  // always 0 for an export
  std::string directory;
  // An import's files, records and values passed over or refused, each
  // "<path>: <why>"; always empty for an export.
  std::vector<std::string> skipped;
  friend bool operator==(const ExchangeCounts&, const ExchangeCounts&) = default;
};

// The answer of the exchange commands: the seven members in the order
// performers, studios, tags, scenes, images, unmatched, directory (compact),
// then "skipped" (an array of its texts) when it is not empty.
std::string exchange_counts_json(const ExchangeCounts& counts);

// The sub-folder names, exact and lower case.
inline constexpr std::string_view kPerformersFolder = "performers";
inline constexpr std::string_view kStudiosFolder = "studios";
inline constexpr std::string_view kTagsFolder = "tags";
inline constexpr std::string_view kScenesFolder = "scenes";
inline constexpr std::string_view kImagesFolder = "images";

// The file texts (pretty form, no final line break).
std::string performer_json_text(const PerformerJson& record);
std::string studio_json_text(const StudioJson& record);
std::string tag_json_text(const TagJson& record);
std::string scene_json_text(const SceneJson& record);

// Longest stem in Unicode scalar values, and in UTF-8 bytes: a file name of
// the stem, a 16-digit suffix, a number and ".json" stays within the 255
// bytes a file name may have, even for a stem of 80 CJK letters.
inline constexpr size_t kStemMaxScalars = 80;
inline constexpr size_t kStemMaxBytes = 200;

// A file name stem of `text`: characters with the Unicode Alphabetic
// property or of category Nd, Nl, No stay, as do " ", "-", "." and "_";
// every other character (ill-formed bytes included) becomes "_". Then outer
// spaces are removed, then leading dots; the first kStemMaxScalars scalar
// values are kept, then trailing ones dropped while the stem is longer than
// kStemMaxBytes; "item" when nothing is left.
std::string export_file_stem(std::string_view text);

// The text a media record's file is named after: the final component of
// its first path without its last extension ("a.b.mp4" -> "a.b"; a name
// without a dot, with its only dot first, or "..", whole); with no path, or
// a path without a final component, the title when it is not empty; else
// the empty text.
std::string scene_stem_source(const SceneJson& record);

// The suffix of every image file name and of a scene without an "oshash"
// fingerprint: the first 8 lower-case hex digits of the SHA-256 of the
// record's files joined with "|" (of the empty text for none).
std::string files_digest_suffix(const SceneJson& record);
// The suffix of a scene's file name: the fingerprint text of its first
// "oshash" fingerprint, else files_digest_suffix.
std::string scene_suffix(const SceneJson& record);

// Milliseconds since 1970-01-01T00:00:00Z as "YYYY-MM-DDTHH:MM:SSZ" in the
// proleptic Gregorian calendar, the seconds taken by floor division (-1 ms
// is 23:59:59 of the day before); the year has at least four digits.
std::string format_utc_timestamp(int64_t ms);

}  // namespace corvale::exchange
