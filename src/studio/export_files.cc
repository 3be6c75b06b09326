/*
 * Turns an ExportInput into files on disk. The folder is made and cleared of leftover part files
 * first; then a tsv goes out as one table of the lines, while other formats pass through
 * track_export_cues, which groups the lines into tracks, and one formatter per track. Both paths
 * hand the finished text to unique_export_path and list the path it returns.
 */
#include "studio/export_files.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "studio/export_formats.h"
#include "studio/part_file.h"

namespace corvale::studio {
namespace {

constexpr std::array<std::string_view, 6> kFormats = {"srt", "vtt", "ass", "lrc", "txt", "tsv"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string joined(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Plain text is the fall-through for a name not tested above it. lrc and txt take no bilingual
// flag.
std::string track_text(const ExportInput& input, const TrackCues& track) {
  if (input.format == "srt") return studio_export_srt(track.cues, input.bilingual);
  if (input.format == "vtt") return studio_export_vtt(track.cues, input.bilingual);
  if (input.format == "ass") return studio_export_ass(track.cues, track.track, input.bilingual);
  if (input.format == "lrc") return studio_export_lrc(track.cues, track.track);
  return studio_export_txt(track.cues);
}

}  // namespace

bool is_export_format(std::string_view format) {
  for (std::string_view f : kFormats)
    if (format == f) return true;
  return false;
}

Result<StudioExportResult, storage::StorageError> export_studio_files(const ExportInput& input,
                                                                      const FileWriter& writer) {
  // A folder that already exists leaves ec clear, so it is no failure.
  std::error_code ec;
  std::filesystem::create_directories(input.folder, ec);
  if (ec) return Err{storage::io_error(input.folder, ec.value())};
  remove_stale_part_files(input.folder);

  StudioExportResult result;
  // Counts input lines, not cues, so a line whose blank text the format leaves out still counts.
  result.lines = input.lines.size();
  result.issues = input.issues;
  if (input.format == "tsv") {
    const std::string path =
        joined(input.folder, tsv_export_name(input.work_title, input.language));
    const std::string text = std::string(kByteOrderMark) + write_studio_tsv(input.lines);
    result.files.push_back(utf8_lossy(TRY(unique_export_path(path, text, writer))));
    return result;
  }

  // Without a language track_export_cues makes exactly one cue per line, which the plain text
  // layout relies on.
  std::optional<std::string> language;
  if (input.format != "txt") language = input.language;
  const std::vector<TrackCues> tracks = track_export_cues(input.lines, language);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::string name =
        track_file_stem(i, tracks[i].track) + "." + input.language + "." + input.format;
    const std::string text = track_text(input, tracks[i]);
    result.files.push_back(
        utf8_lossy(TRY(unique_export_path(joined(input.folder, name), text, writer))));
  }
  return result;
}

}  // namespace corvale::studio
