// The user's own subtitle files beside a media file. For track01.mp3:
// track01.srt (or .vtt, .lrc) holds the work's own lines, and
// track01.<tag>.srt a translation, the tag one of normalize_lang_code's.
//
//   auto read = read_sidecar_subtitles(media_path);
//   if (!read.ok()) log(read.error().message);   // the file was refused
//   else if (auto& found = *read) {
//     use(found->path, found->cues);            // never empty
//     for (auto& t : found->translations) ...   // "ko", "en", "zh", "zh-hant"
//   }
//
// A missing, unreadable or unparsable file is simply absent, and a bad
// translation file is dropped; the only error is an untagged file that the
// parser refuses for its size (SubtitleError, see subtitle_parse.h). Files
// are only read.
#pragma once  // Map: docs/architecture.md#audio

#include <optional>
#include <string>
#include <vector>

#include "audio/sidecar/subtitle_parse.h"

namespace corvale::audio {

// Larger subtitle files count as unreadable; real ones are far smaller.
constexpr size_t kMaxSidecarBytes = size_t{16} << 20;

struct SidecarTranslation {
  std::string language;
  std::vector<Cue> cues;  // never empty
  friend bool operator==(const SidecarTranslation&, const SidecarTranslation&) = default;
};

struct SidecarSubtitles {
  std::string path;       // the untagged file: the media folder joined with its listed name
  std::vector<Cue> cues;  // never empty
  std::vector<SidecarTranslation> translations;  // in listing order
  friend bool operator==(const SidecarSubtitles&, const SidecarSubtitles&) = default;
};

// Lists the media file's folder once. The stem (the name without its last
// extension; a name whose only dot is its first character is all stem) and
// every entry name are compared lower-cased (full Unicode lower-casing, bytes
// that are not UTF-8 as U+FFFD). Of several untagged files the one listed
// last is used; absent without one, or when it yields no cue. Translations
// whose tag is unknown, or whose file yields no cue, are left out; two files
// of one language both stay. The untagged file's SubtitleError when the
// parser refuses it; a refused translation file is left out.
Result<std::optional<SidecarSubtitles>, SubtitleError> read_sidecar_subtitles(
    const std::string& media_path);

// The cues of one subtitle file, chosen by its extension (srt, vtt, lrc in
// any case). Absent when the extension is another, or the file is not a
// regular file, cannot be read or is larger than kMaxSidecarBytes; the
// parser's SubtitleError when it refuses the text.
Result<std::optional<std::vector<Cue>>, SubtitleError> parse_sidecar_file(const std::string& path);

}  // namespace corvale::audio
