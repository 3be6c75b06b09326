// The subtitle pack: one zip archive with a project's subtitles for every
// track, in SubRip and WebVTT, the source text as SubRip (unless the pack
// is in Japanese), manifest.json with each track's file fingerprint,
// LICENSE.txt and CREDITS.txt. No audio goes in.
//
//   PackInput input{lines, "en", data.files, summary.work_title, ...};
//   TRY(write_subtitle_pack(input, fd, clock));   // the whole archive
//
// Entries, in order: per track "tracks/NN_<title>.<lang>.srt", ".<lang>.vtt"
// and ".ja.srt", then "manifest.json", "LICENSE.txt", "CREDITS.txt". Every
// entry is a Deflate-compressed file entry dated 1980-01-01 00:00:00 with
// the Unix mode 0644; there are no folder entries and no comment, so two
// packs of the same input differ only in the manifest's `created_ms`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "records/pack_manifest.h"
#include "storage/storage_error.h"
#include "studio/export_formats.h"
#include "studio/export_names.h"
#include "studio/lines.h"
#include "studio/pack_data.h"

namespace corvale::studio {

inline constexpr std::string_view kRightsHolderDefault = "the rights holder";
// What the licence names as the owner when the work has no circle and the
// project no licensor.
inline std::string_view rights_holder_default() { return kRightsHolderDefault; }

struct PackInput {
  std::vector<StudioLine> lines;  // every line of the project, in line order
  std::string language;           // the project's target language
  std::map<int64_t, PackTrackFile> files;
  std::string work_title;
  std::optional<std::string> code;
  std::optional<std::string> circle;
  std::string rights;
  std::string rights_note;
  std::string licensor;
  std::string translator;
  std::string reviewer;
  std::vector<std::string> voice_actors;
  uint64_t qa_warnings = 0;
};

// The manifest of `input` with its tracks: the fingerprints are read from
// the files now; `created_ms` is the clock's (0 before 1970).
records::PackManifest build_pack_manifest(const PackInput& input,
                                          const std::vector<TrackCues>& tracks,
                                          const Clock& clock);
// LICENSE.txt: nine lines, each ended by LF.
std::string pack_license_text(const PackInput& input);
// CREDITS.txt: six lines, each ended by LF.
std::string pack_credits_text(const PackInput& input);

// The refused-input error (InvalidConfiguration) in the zip writer's own
// words.
storage::StorageError pack_write_error_text(std::string_view message);

// Writes the whole archive into `fd` (empty, at its start) through
// `writer.write`; neither flushes nor closes it. The zip writer's refusals
// are errors in its words, a failed write the I/O error.
Result<void, storage::StorageError> write_subtitle_pack(const PackInput& input, int fd,
                                                        const Clock& clock,
                                                        const FileWriter& writer = disk_writer());

}  // namespace corvale::studio
