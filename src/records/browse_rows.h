// Rows that the browsing and organizer commands hand to the interface:
// MediaRow, WorkRow, NameCount, and the `translations` member of a transcript
// line. Written only; the backend never reads them back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "records/interface_payloads.h"

namespace corvale::records {

// A media row's title holds at most this many characters.
inline constexpr size_t kMediaRowTitleChars = 512;

struct MediaRow {
  int64_t id = 0;
  std::string title;
  std::string kind;
  int64_t created_ms = 0;
  int64_t revision = 0;
  bool favorite = false;
  std::optional<int64_t> work_id;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> track_number;
  std::optional<int64_t> disc_number;
  std::vector<MediaTagEntry> tags;
  std::optional<std::string> duplicate;
  std::optional<int64_t> duplicate_group;
  bool has_sprite = false;
  int64_t play_count = 0;
  std::optional<int64_t> resume_ms;
  int64_t subtitle_offset_ms = 0;
  // Track lists only, left out of the object when absent: the variant
  // folders that hold this copy of the track ("wav", "mp3 / SEなし") and
  // the file's format (its lower-case extension, "wav"), so that the copies
  // of one track in a work's variant folders can be told apart.
  std::optional<std::string> variant = std::nullopt;
  std::optional<std::string> format = std::nullopt;
  friend bool operator==(const MediaRow&, const MediaRow&) = default;
};
CORVALE_JSON_RECORD(MediaRow, "MediaRow", CORVALE_FIELD(id), CORVALE_FIELD(title),
                    CORVALE_FIELD(kind), CORVALE_FIELD(created_ms), CORVALE_FIELD(revision),
                    CORVALE_FIELD(favorite), CORVALE_FIELD(work_id), CORVALE_FIELD(duration_ms),
                    CORVALE_FIELD(track_number), CORVALE_FIELD(disc_number), CORVALE_FIELD(tags),
                    CORVALE_FIELD(duplicate), CORVALE_FIELD(duplicate_group),
                    CORVALE_FIELD(has_sprite), CORVALE_FIELD(play_count), CORVALE_FIELD(resume_ms),
                    CORVALE_FIELD(subtitle_offset_ms), CORVALE_FIELD(variant).skip_if_absent(),
                    CORVALE_FIELD(format).skip_if_absent());

struct WorkRow {
  int64_t id = 0;
  std::string title;
  std::optional<std::string> rj_code;
  std::optional<std::string> circle;
  std::optional<int64_t> cover_id;
  int64_t track_count = 0;
  int64_t subtitle_ready = 0;
  int64_t subtitle_wanted = 0;
  std::string ai_status{"NONE"};
  std::optional<std::string> voice_actors;
  std::optional<std::string> original_title;
  std::optional<std::string> release_date;
  std::optional<int64_t> age_category;
  std::optional<std::string> dlsite_code;
  std::optional<std::string> dlsite_state;
  bool metadata_missing = false;
  std::optional<std::string> work_type;
  std::optional<std::string> work_type_label;
  friend bool operator==(const WorkRow&, const WorkRow&) = default;
};
CORVALE_JSON_RECORD(WorkRow, "WorkRow", CORVALE_FIELD(id), CORVALE_FIELD(title),
                    CORVALE_FIELD(rj_code), CORVALE_FIELD(circle), CORVALE_FIELD(cover_id),
                    CORVALE_FIELD(track_count), CORVALE_FIELD(subtitle_ready),
                    CORVALE_FIELD(subtitle_wanted), CORVALE_FIELD(ai_status),
                    CORVALE_FIELD(voice_actors), CORVALE_FIELD(original_title),
                    CORVALE_FIELD(release_date), CORVALE_FIELD(age_category),
                    CORVALE_FIELD(dlsite_code), CORVALE_FIELD(dlsite_state),
                    CORVALE_FIELD(metadata_missing), CORVALE_FIELD(work_type),
                    CORVALE_FIELD(work_type_label));

struct NameCount {
  int64_t id = 0;
  std::string name;
  int64_t works = 0;
  friend bool operator==(const NameCount&, const NameCount&) = default;
};
CORVALE_JSON_RECORD(NameCount, "NameCount", CORVALE_FIELD(id), CORVALE_FIELD(name),
                    CORVALE_FIELD(works));

// The first `max_chars` characters (Unicode scalar values) of UTF-8 text;
// never cuts inside a character.
std::string_view cut_chars(std::string_view utf8, size_t max_chars);

// One media row object; the title is cut to kMediaRowTitleChars characters.
void write_media_row(json::Writer& w, const MediaRow& row);
void write_media_rows(json::Writer& w, const std::vector<MediaRow>& rows);
// Writes member `key` (`items` or `works`) with the array of work rows.
void write_work_row(json::Writer& w, std::string_view key, const std::vector<WorkRow>& rows);
void write_name_count_row(json::Writer& w, const NameCount& row);
void write_name_count_rows(json::Writer& w, const std::vector<NameCount>& rows);
// Writes the member `tags` with an array of NameCount objects.
void write_tags_field(json::Writer& w, const std::vector<NameCount>& tags);
// Writes the member `translations`: language code -> text, keys in byte order.
void write_translations_field(json::Writer& w,
                              const std::map<std::string, std::string>& translations);

}  // namespace corvale::records
