// Transcript export: the speech transcript of one media item saved as a
// SubRip, WebVTT or plain-text file at a place the user chooses.
//
// In order, the first failing step ending the export: the format and the
// offset are checked, the language entries filtered, the title and the
// spans (with their preferred translation per kept language) read on one
// leased connection (jobs/analysis/transcript_export_read.h), the cues
// built and the file text rendered by the TranscriptWriters, EXPORT_EMPTY
// answered when there is no cue (no dialog is shown), the save dialog asked
// with a safe proposed name and the format's one filter, and the text
// written on the blocking pool, replacing an existing file only once the
// new content is safely on disk (file_replace.h).
//
//   auto saved = co_await export_transcript(request, services);
//   // saved: the written path as text, or none when the user cancelled
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/command_request.h"
#include "commands/dialogs.h"
#include "commands/transcripts/export_writers.h"
#include "commands/transcripts/file_replace.h"
#include "commands/transcripts/transcripts_errors.h"
#include "storage/storage.h"

namespace corvale::commands {

inline constexpr int64_t kExportOffsetLimitMs = 30000;
inline constexpr size_t kExportLanguagesMax = 4;

enum class ExportFormat { Srt, Vtt, Txt };

// The format named exactly "srt", "vtt" or "txt"; none for anything else.
std::optional<ExportFormat> parse_export_format(std::string_view text);
// "srt", "vtt", "txt": the file extension and the filter's one extension.
std::string_view export_extension(ExportFormat format);
// "SubRip", "WebVTT", "Text".
std::string_view export_filter_name(ExportFormat format);

// The entries of 2 to 8 bytes, each a to z or "-", in the given order, at
// most four; duplicates are kept.
std::vector<std::string> kept_export_languages(const std::vector<std::string>& langs);

// The file text of `spans` in `format`, or none when cue building gives no cue.
std::optional<std::string> render_export(const TranscriptWriters& writers, ExportFormat format,
                                         const std::vector<ExportSpan>& spans, int64_t offset_ms);

struct ExportRequest {
  int64_t media_id = 0;
  std::string format;
  std::vector<std::string> langs;
  int64_t offset_ms = 0;
};

struct ExportServices {
  storage::Storage storage;
  // None: the export answers NOT_AVAILABLE.
  std::shared_ptr<const TranscriptWriters> writers{};
  // None: the export fails when it comes to the dialog.
  std::shared_ptr<DialogProvider> dialogs{};
  // The calling window, the dialog's parent.
  std::shared_ptr<WebViewRef> owner{};
  // The current machine-translation revision, or none.
  std::optional<std::string> machine_revision{};
  WriteAll write_all = write_all_posix;
};

asio::awaitable<Result<std::optional<std::string>, TranscriptsError>> export_transcript(
    ExportRequest request, ExportServices services);

}  // namespace corvale::commands
