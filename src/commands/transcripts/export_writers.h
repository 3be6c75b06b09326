// The cue builders, subtitle writers and file-name cleaner that turn a
// transcript into the text of an exported file. They belong to the
// audio-analysis side of the program; the export reaches them through this
// one interface, registered by set-up as a managed object
// (objects->manage<TranscriptWriters>(...)). Without one registered the
// export answers NOT_AVAILABLE.
//
//   std::vector<ExportCue> cues = writers.build_export_cues(spans, offset_ms);
//   std::string text = writers.write_srt(cues);
//   std::string name = writers.safe_file_name(title, "srt");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/analysis/transcript_export_read.h"

namespace corvale::commands {

using jobs::ExportSpan;
using jobs::ExportTranslations;

// One displayed cue, already shifted by the offset: start_ms >= 0 and
// end_ms > start_ms.
struct ExportCue {
  std::string text;
  ExportTranslations translations;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const ExportCue&, const ExportCue&) = default;
};

class TranscriptWriters {
 public:
  virtual ~TranscriptWriters() = default;
  // One cue per span, times shifted by `offset_ms` (start at least 0, end
  // at least one millisecond after the start).
  virtual std::vector<ExportCue> normalize_cue_times(const std::vector<ExportSpan>& spans,
                                                     int64_t offset_ms) const = 0;
  // The display cues of the spans (long spans split), shifted as above.
  virtual std::vector<ExportCue> build_export_cues(const std::vector<ExportSpan>& spans,
                                                   int64_t offset_ms) const = 0;
  // The whole file text of each format.
  virtual std::string write_srt(const std::vector<ExportCue>& cues) const = 0;
  virtual std::string write_webvtt(const std::vector<ExportCue>& cues) const = 0;
  virtual std::string write_text_transcript(const std::vector<ExportCue>& cues) const = 0;
  // A file name for `stem` with `extension` that is safe on every file
  // system ("transcript" stands in for an unusable stem).
  virtual std::string safe_file_name(std::string_view stem, std::string_view extension) const = 0;
};

}  // namespace corvale::commands
