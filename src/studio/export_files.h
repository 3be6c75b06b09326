// The export step: a project's lines written into a folder as one file per
// track (SubRip, WebVTT, ASS, LRC, plain text) or one TSV table, each under
// the first free name (export_names.h), never replacing a file. It runs in
// one blocking task and touches no catalogue connection.
//
//   ExportInput input{folder, "srt", lines, summary.work_title, summary.target_lang, issues, true};
//   auto result = export_studio_files(input);   // files in writing order
//
// Files: "<NN>_<track>.<language>.<format>" per track, "txt" with one cue a
// line whatever the language; "tsv": "<work title>.<language>.tsv", the
// byte order mark and the table. The first failure ends the step; files
// written before it stay. Each file is written through a part file in the
// folder and moved into place whole; part files that a killed earlier run
// left in the folder are removed when the step starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage_error.h"
#include "studio/export_names.h"
#include "studio/lines.h"

namespace corvale::studio {

struct ExportInput {
  std::string folder;
  std::string format;  // one of the names is_export_format accepts
  std::vector<StudioLine> lines;
  std::string work_title;
  std::string language;  // the project's target language
  uint64_t issues = 0;   // the QA finding count, passed through
  bool bilingual = false;
};

// The answer of studio_export.
struct StudioExportResult {
  std::vector<std::string> files;  // full paths as UTF-8 (invalid bytes as U+FFFD)
  uint64_t lines = 0;
  uint64_t issues = 0;
  friend bool operator==(const StudioExportResult&, const StudioExportResult&) = default;
};
CORVALE_JSON_RECORD(StudioExportResult, "StudioExportResult", CORVALE_FIELD(files),
                    CORVALE_FIELD(lines), CORVALE_FIELD(issues));

// "srt", "vtt", "ass", "lrc", "txt" or "tsv", byte for byte.
bool is_export_format(std::string_view format);

// Creates the folder (and its parents), then writes the files.
Result<StudioExportResult, storage::StorageError> export_studio_files(
    const ExportInput& input, const FileWriter& writer = disk_writer());

}  // namespace corvale::studio
