// The blocking step that saves a subtitle pack (pack_writer.h) into a
// folder: written to a temporary ".quillory-subtitle-XXXXXX.part" beside
// the destination (part_file.h), flushed to the disk, then moved to the
// first free name (X.zip, X.2.zip, X.3.zip ...), never replacing a file.
// Whatever fails after the temporary file exists, the temporary file is
// removed; part files left in the folder by an earlier run that was killed
// are removed when the step starts.
//
//   auto path = export_subtitle_pack(folder, "RJ01234567_en_subtitles.zip", input, clock);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage_error.h"
#include "studio/export_names.h"
#include "studio/part_file.h"
#include "studio/pack_writer.h"

namespace corvale::studio {

inline constexpr std::string_view kPackTempPrefix = kPartPrefix;
inline constexpr std::string_view kPackTempSuffix = kPartSuffix;
inline constexpr int kPackTempAttempts = kPartNameAttempts;

struct PackExportOptions {
  FileWriter writer = disk_writer();
  // The six letters or digits of a temporary name; random by default.
  std::function<std::string()> temp_letters;
};

// Creates `folder` with its parents, writes the pack and gives its final
// path (invalid UTF-8 as U+FFFD). A destination without a parent folder is
// EXPORT_FOLDER_REQUIRED; running out of temporary names the I/O error
// "too many temporary files exist".
Result<std::string, storage::StorageError> export_subtitle_pack(
    std::string_view folder, std::string_view file_name, const PackInput& input,
    const Clock& clock, const PackExportOptions& options = {});

}  // namespace corvale::studio
